/*
 * Checks decodeCliXmlStream and psStreamText. decodeCliXmlStream turns a PowerShell error stream
 * into the text a console would show; that stream is a "#< CLIXML" marker followed by <Objs>
 * documents. psStreamText converts a redirected stream from the console code page to UTF-8 and
 * leaves markup alone. In decoding, string records become text, with _xHHHH_ escapes and XML
 * entities resolved, while progress and information records give nothing. Text outside any <Objs>
 * root passes through. The cut cases model a PowerShell killed mid-write, followed by either
 * another attempt appended to the same file or the outer PowerShell's own document. The code-page
 * tests set QARO_CONSOLE_CODE_PAGE and skip rows whose page the platform does not report.
 */
#include "common/ps_streams.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/code_page.h"
#include "support/case_name.h"
#include "support/scoped_environment.h"

namespace {

// An error stream as Windows PowerShell 5.1 writes it: the marker line, then
// <Objs> documents of progress records, information records and string
// records.
const std::string kCliXmlHeader = "#< CLIXML\n";

// Wraps records in the root element and namespace PowerShell writes, so each call gives one
// complete document.
std::string objsDocument(const std::string& records) {
  return "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">" + records +
         "</Objs>";
}

// The opening tag alone, used to build streams that stop before the closing </Objs>.
const std::string kObjsOpen = "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";

// Two progress records; the second reuses the first's type names through TNRef. Both carry text in
// AV, yet they must decode to nothing.
const std::string kProgressRecords =
    "<Obj S=\"progress\" RefId=\"0\"><TN RefId=\"0\"><T>System.Management.Automation.PSCustomObject</T>"
    "<T>System.Object</T></TN><MS><I64 N=\"SourceId\">1</I64><PR N=\"Record\"><AV>Preparing modules for first "
    "use.</AV><AI>0</AI><Nil /><PI>-1</PI><PC>-1</PC><T>Completed</T><SR>-1</SR><SD> </SD></PR></MS></Obj>"
    "<Obj S=\"progress\" RefId=\"1\"><TNRef RefId=\"0\" /><MS><I64 N=\"SourceId\">2</I64><PR N=\"Record\">"
    "<AV>Preparing modules for first use.</AV><AI>0</AI><Nil /><PI>-1</PI><PC>-1</PC><T>Completed</T>"
    "<SR>-1</SR><SD> </SD></PR></MS></Obj>";

// Write-Host's text, which already reached standard output; its message is
// an <S> too, but inside the record, not directly under <Objs>.
const std::string kInformationRecord =
    "<Obj S=\"information\" RefId=\"2\"><TN RefId=\"1\"><T>System.Management.Automation.InformationRecord</T>"
    "<T>System.Object</T></TN><ToString>hello</ToString><Props><Obj N=\"MessageData\" RefId=\"3\"><TN "
    "RefId=\"2\"><T>System.Management.Automation.HostInformationMessage</T><T>System.Object</T></TN>"
    "<ToString>hello</ToString><Props><S N=\"Message\">hello</S><B N=\"NoNewLine\">false</B></Props></Obj>"
    "<S N=\"Source\">Write-Host</S><S N=\"User\">DOMAIN\\adm</S></Props></Obj>";

// One error record, line by line.
const std::string kErrorLines[] = {
    "<S S=\"Error\">Get-Item : Cannot find path 'C:\\x' because it does not exist._x000D__x000A_</S>",
    "<S S=\"Error\">At line:1 char:1_x000D__x000A_</S>",
    "<S S=\"Error\">+ Get-Item C:\\x_x000D__x000A_</S>",
    "<S S=\"Error\">+ ~~~~~~~~~~~~~_x000D__x000A_</S>",
    "<S S=\"Error\">    + CategoryInfo          : ObjectNotFound: (C:\\x:String) [Get-Item], "
    "ItemNotFoundException_x000D__x000A_</S>",
    "<S S=\"Error\">    + FullyQualifiedErrorId : PathNotFound,Microsoft.PowerShell.Commands.GetItemCommand"
    "_x000D__x000A_</S>",
    "<S S=\"Error\"> _x000D__x000A_</S>",
};

// Joins the lines in order into one record's run of consecutive error strings, as PowerShell
// writes them.
std::string errorRecord() {
  std::string record;
  for (const std::string& line : kErrorLines) record += line;
  return record;
}

// The decoded form of kErrorLines. Each trailing _x000D__x000A_ becomes one "\n", so carriage
// return plus line feed collapses to a line feed, and the last line keeps its lone space.
const std::string kErrorConsoleText =
    "Get-Item : Cannot find path 'C:\\x' because it does not exist.\n"
    "At line:1 char:1\n"
    "+ Get-Item C:\\x\n"
    "+ ~~~~~~~~~~~~~\n"
    "    + CategoryInfo          : ObjectNotFound: (C:\\x:String) [Get-Item], ItemNotFoundException\n"
    "    + FullyQualifiedErrorId : PathNotFound,Microsoft.PowerShell.Commands.GetItemCommand\n"
    " \n";

// The text is placed verbatim, so callers pass escapes and entities already encoded.
std::string errorString(const std::string& text) { return "<S S=\"Error\">" + text + "</S>"; }

// name labels the generated test, stream is the raw input, and text is the expected decoded
// result.
struct CliXmlCase {
  std::string name;
  std::string stream;
  std::string text;
};

class CliXmlDecodeTest : public ::testing::TestWithParam<CliXmlCase> {};

TEST_P(CliXmlDecodeTest, GivesWhatAConsoleShows) {
  const CliXmlCase& c = GetParam();
  EXPECT_EQ(com::decodeCliXmlStream(c.stream), c.text);
}

// Error strings are copied as they are, while warning, verbose and debug strings get an upper-case
// prefix and a line end; the S value matches regardless of case. _x005F_ stands for an underscore
// and so keeps the following characters from forming an escape. An escape needs exactly four hex
// digits after a lower-case x and a closing underscore, or it stays as text. Surrogate pairs join,
// and lone halves become U+FFFD. A cut document yields its whole strings, a broken one is dropped
// alone, and line ends that only separate documents vanish.
INSTANTIATE_TEST_SUITE_P(
    Streams, CliXmlDecodeTest,
    ::testing::Values(
        CliXmlCase{"progress only gives nothing", kCliXmlHeader + objsDocument(kProgressRecords), ""},
        CliXmlCase{"progress then an error record", kCliXmlHeader + objsDocument(kProgressRecords + errorRecord()),
                   kErrorConsoleText},
        CliXmlCase{"an information record is dropped with its strings",
                   kCliXmlHeader + objsDocument(kInformationRecord + errorString("failed_x000D__x000A_")),
                   "failed\n"},
        CliXmlCase{"warning verbose and debug records shown as a console shows them",
                   kCliXmlHeader + objsDocument("<S S=\"warning\">w1</S><S S=\"warning\">w2</S>" +
                                                errorString("e1_x000D__x000A_") +
                                                "<S S=\"verbose\">v</S><S S=\"debug\">d</S><S S=\"Warning\" />"),
                   "WARNING: w1\nWARNING: w2\ne1\nVERBOSE: v\nDEBUG: d\nWARNING: \n"},
        CliXmlCase{"an escaped underscore is no escape",
                   kCliXmlHeader + objsDocument(errorString("a_x005F_x000D_b _x005F_xyz_x000A_")), "a_x000D_b _xyz\n"},
        CliXmlCase{"entities", kCliXmlHeader + objsDocument(errorString("&lt;t&gt; &amp; &quot;q&quot; &apos;")),
                   "<t> & \"q\" '"},
        CliXmlCase{"control characters and other escapes",
                   kCliXmlHeader + objsDocument(errorString("_x001B_[0m_x0009_caf_x00e9_ _x8868_ _x000D_ only")),
                   "\x1B[0m\tcaf\xC3\xA9 \xE8\xA1\xA8 \r only"},
        CliXmlCase{"a surrogate pair gives one character",
                   kCliXmlHeader + objsDocument(errorString("_xD83D__xDE00_!")), "\xF0\x9F\x98\x80!"},
        CliXmlCase{"lone surrogates give replacement characters",
                   kCliXmlHeader + objsDocument(errorString("a_xD83D_b_xDE00_c_xD83D__x0041_")),
                   "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "A"},
        CliXmlCase{"what only looks like an escape stays",
                   kCliXmlHeader + objsDocument(errorString("_x12_ _xZZZZ_ _X0041_ _x0041 _x004")),
                   "_x12_ _xZZZZ_ _X0041_ _x0041 _x004"},
        CliXmlCase{"cut inside an error record gives its whole lines",
                   kCliXmlHeader + kObjsOpen + kProgressRecords + kErrorLines[0] + kErrorLines[1] +
                       "<S S=\"Error\">+ Get-Item C:\\x_x00",
                   "Get-Item : Cannot find path 'C:\\x' because it does not exist.\nAt line:1 char:1\n"},
        CliXmlCase{"cut inside a progress record gives nothing",
                   kCliXmlHeader + kObjsOpen + kProgressRecords + "<Obj S=\"progress\" RefId=\"2\"><TNRef Ref", ""},
        CliXmlCase{"two attempts appended to one file",
                   kCliXmlHeader + kObjsOpen + kProgressRecords + errorString("first try_x000D__x000A_") +
                       "<S S=\"Error\">half" + kCliXmlHeader + objsDocument(kProgressRecords + errorRecord()),
                   "first try\n" + kErrorConsoleText},
        CliXmlCase{"several documents after one header",
                   kCliXmlHeader + objsDocument(kProgressRecords) + "\n" + objsDocument(errorString("a_x000A_")) +
                       "\n" + objsDocument(kInformationRecord) + "\n" + objsDocument(errorString("b_x000A_")) + "\n",
                   "a\nb\n"},
        CliXmlCase{"a broken document spoils only itself",
                   kCliXmlHeader + objsDocument(errorString("a_x000A_")) + "\n" + kObjsOpen +
                       errorString("b_x000A_") + "<S S=\"Error\">c</s></Objs>\n" +
                       objsDocument(errorString("d_x000A_")),
                   "a\nb\nd\n"},
        CliXmlCase{"windows line ends between documents",
                   "#< CLIXML\r\n" + objsDocument(errorString("a_x000D__x000A_")) + "\r\n" +
                       objsDocument(errorString("b_x000D__x000A_")) + "\r\n",
                   "a\nb\n"},
        CliXmlCase{"plain text stays as it is", "Get-Item : Cannot find path\nAt line:1 char:1\n#< CLIXML is a word\n",
                   "Get-Item : Cannot find path\nAt line:1 char:1\n#< CLIXML is a word\n"},
        CliXmlCase{"plain text before the marker stays",
                   "started\n" + kCliXmlHeader + objsDocument(errorString("x_x000A_")), "started\nx\n"},
        CliXmlCase{"nothing", "", ""},
        CliXmlCase{"the marker alone", "#< CLIXML", ""},
        CliXmlCase{"a root other than Objs is no document", kCliXmlHeader + "<Other>" + errorString("x") + "</Other>",
                   "<Other><S S=\"Error\">x</S></Other>"},
        CliXmlCase{"a line that is no document before one stays",
                   kCliXmlHeader + "not xml\n" + objsDocument(errorString("x_x000A_")), "not xml\nx\n"},
        CliXmlCase{"documents side by side after two markers, the error in the second",
                   "#< CLIXML\r\n#< CLIXML\r\n" + objsDocument(kProgressRecords) +
                       objsDocument(kProgressRecords + errorRecord()),
                   kErrorConsoleText},
        CliXmlCase{"three documents side by side", kCliXmlHeader + objsDocument(errorString("a_x000A_")) +
                                                       objsDocument(kInformationRecord) + "<Objs/>" +
                                                       objsDocument(errorString("b_x000A_")),
                   "a\nb\n"},
        CliXmlCase{"text after a document stays",
                   kCliXmlHeader + objsDocument(errorString("a_x000A_")) + "gather.exe: disk full\r\n" +
                       objsDocument(errorString("b_x000A_")) + "\r\ntail",
                   "a\ngather.exe: disk full\nb\ntail"},
        CliXmlCase{"a document cut short before the next one on its own line",
                   kCliXmlHeader + kObjsOpen + errorString("a_x000A_") + "<S S=\"Error\">b\n" +
                       objsDocument(errorString("c_x000A_")),
                   "a\nc\n"},
        CliXmlCase{"markup characters inside quoted attributes and comments",
                   kCliXmlHeader + "<Objs a=\"x>y\" b='/>'><!-- </Objs> -->" + errorString("a_x000A_") +
                       "</Objs>" + objsDocument(errorString("b_x000A_")),
                   "a\nb\n"},
        CliXmlCase{"an empty string record", kCliXmlHeader + objsDocument("<S S=\"Error\" />" + errorString("x")),
                   "x"},
        // A document cut inside a tag, in a quoted value or not, ends there:
        // the next document is read whole.
        CliXmlCase{"a document cut inside a tag before the next one",
                   kCliXmlHeader + kObjsOpen + errorString("e1_x000D__x000A_") + "<Obj\n" +
                       objsDocument(errorString("e2_x000D__x000A_")),
                   "e1\ne2\n"},
        CliXmlCase{"a document cut inside a quoted value before the next one",
                   kCliXmlHeader + kObjsOpen + errorString("e1_x000D__x000A_") + "<Obj S=\"prog\n" +
                       objsDocument(errorString("e2_x000D__x000A_")),
                   "e1\ne2\n"},
        CliXmlCase{"an inner powershell cut in a progress record, the outer's document right after",
                   "#< CLIXML\n#< CLIXML\n" + kObjsOpen + "<Obj S=\"progress\" RefId=\"0\"><MS><AV>Prep" +
                       objsDocument(errorString("outer_x000D__x000A_")),
                   "outer\n"},
        // An attempt killed where it wrote the last character of a node, or
        // inside one that holds any text, then the next attempt.
        CliXmlCase{"an attempt cut right after an empty element",
                   kCliXmlHeader + kObjsOpen + "<Obj S=\"progress\" RefId=\"0\"><MS><Nil />" + kCliXmlHeader +
                       objsDocument(errorString("e2_x000D__x000A_")),
                   "e2\n"},
        CliXmlCase{"an attempt cut inside a comment",
                   kCliXmlHeader + kObjsOpen + errorString("e1_x000D__x000A_") + "<!-- half" + kCliXmlHeader +
                       objsDocument(errorString("e2_x000D__x000A_")),
                   "e1\ne2\n"},
        CliXmlCase{"an attempt cut inside cdata",
                   kCliXmlHeader + kObjsOpen + "<S S=\"Error\"><![CDATA[half" + kCliXmlHeader +
                       objsDocument(errorString("e2_x000D__x000A_")),
                   "e2\n"},
        CliXmlCase{"an attempt cut inside a processing instruction",
                   kCliXmlHeader + kObjsOpen + errorString("e1_x000D__x000A_") + "<?pi half" + kCliXmlHeader +
                       objsDocument(errorString("e2_x000D__x000A_")),
                   "e1\ne2\n"}),
    qaro_test::CaseName());

// Wherever a PowerShell was killed in its document, what it wrote whole
// counts as if nothing followed, and the next document is read whole: the
// next attempt's, after its marker, or the outer PowerShell's, right after
// the cut (a PowerShell started by PowerShell).
TEST(CliXmlCutTest, WhatFollowsACutIsReadWhole) {
  // The document holds progress records, a complete error string and one more error line, so the
  // cut positions fall inside every kind of node the decoder meets.
  const std::string document = objsDocument(kProgressRecords + errorString("e1_x000D__x000A_") + kErrorLines[0]);
  const std::string next = objsDocument(kProgressRecords + errorString("e2_x000D__x000A_"));
  // Uses every prefix length from zero, which leaves the bare marker, up to the whole document.
  for (size_t cut = 0; cut <= document.size(); ++cut) {
    const std::string written = kCliXmlHeader + document.substr(0, cut);
    const std::string alone = com::decodeCliXmlStream(written);
    // The prefix decoded alone is the reference, so no expected text is written per cut: a
    // following document may only append its e2 line.
    EXPECT_EQ(com::decodeCliXmlStream(written + kCliXmlHeader + next), alone + "e2\n") << "next attempt, cut " << cut;
    EXPECT_EQ(com::decodeCliXmlStream(written + next), alone + "e2\n") << "outer document, cut " << cut;
  }
}

// The same text in two console code pages, as error and as output. The
// variable is set for the stand-in; Windows asks the system, so there only
// the row of the system's own code page (437 under Wine's C locale, 932 on
// a Japanese system) is checked.
struct ConsoleTextCase {
  // The console code page in which message is encoded; utf8 is the same text as the conversion
  // must produce it.
  unsigned codePage;
  std::string message;  // in the code page
  std::string utf8;
};

// Some literals are split into adjacent strings because a hex escape would otherwise swallow the
// next hex-looking letter.
const ConsoleTextCase kConsoleTexts[] = {
    {932,
     "\x83p\x83X 'C:\\\x8E\xFB\x8FW\x83" "c\x81[\x83\x8B\\\x95\\' \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC"
     "\x82\xB9\x82\xF1\x81" "B",
     "パス 'C:\\収集ツール\\表' が見つかりません。"},
    {437, "Fichier \xAE caf\x82 \xAF introuvable \xF1", "Fichier « café » introuvable ±"},
};

TEST(PsStreamsTest, ErrorAndOutputAreReadInTheConsoleCodePage) {
  // Counts the rows that actually ran, so the test reports a skip instead of an empty pass when
  // none matched.
  int checked = 0;
  for (const ConsoleTextCase& c : kConsoleTexts) {
    // Set for this row and restored when the iteration ends, before the next row sets its own
    // page.
    qaro_test::ScopedEnvironment codePage("QARO_CONSOLE_CODE_PAGE", std::to_string(c.codePage));
    if (plat::consoleOutputCodePage() != c.codePage) continue;
    ++checked;
    // Conversion runs before decoding, so the decoder only ever sees UTF-8 bytes.
    const std::string stream = kCliXmlHeader + objsDocument(kProgressRecords + errorString(c.message + "_x000D__x000A_"));
    EXPECT_EQ(com::decodeCliXmlStream(com::psStreamText(stream)), c.utf8 + "\n") << c.codePage;
    // Text without a marker passes through the decoder unchanged after conversion.
    EXPECT_EQ(com::decodeCliXmlStream(com::psStreamText(c.message + "\n")), c.utf8 + "\n") << c.codePage << ": plain error text";
    EXPECT_EQ(com::psStreamText(c.message + "\n"), c.utf8 + "\n") << c.codePage;
  }
  if (checked == 0) GTEST_SKIP() << "no row for the system's code page " << plat::consoleOutputCodePage();
}

// The byte-level path on every build: CP932 bytes, whose trail bytes 0x5C
// and 0x5B must not be read as markup or as a line's end, decode after the
// conversion.
TEST(PsStreamsTest, ACp932StreamDecodesAfterTheConversion) {
  const ConsoleTextCase& japanese = kConsoleTexts[0];
  // The message ends the first document and follows an escaped line break in the second. The
  // expected result is the text, a newline from the escape, then the text again; the "\n" between
  // the documents adds nothing.
  const std::string stream = kCliXmlHeader + objsDocument(kProgressRecords + errorString(japanese.message)) + "\n" +
                             objsDocument(errorString("_x000D__x000A_" + japanese.message));
  std::string utf8;
  // Converts with page 932 given explicitly, independent of the variable and the system, so this
  // path runs on every build.
  ASSERT_TRUE(plat::codePageToUtf8(932, stream, utf8));
  EXPECT_EQ(com::decodeCliXmlStream(utf8), japanese.utf8 + "\n" + japanese.utf8);
}

// .NET begins each redirected stream with a byte order mark under code
// page 65001: it goes, once, at the start. In other code pages the same
// bytes are characters of their own and stay.
TEST(PsStreamsTest, AByteOrderMarkAtTheStartGoesInUtf8Only) {
  // The UTF-8 encoding of U+FEFF.
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    unsigned codePage;
    std::string text;
  } rows[] = {
      {65001, ""},
      {932, "\xEF\xBB\xBF"},  // no U+FEFF in 932: stays whatever it converts to
      {437, "\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90"},
  };
  // Counts the rows that ran, so a platform reporting none of the pages skips instead of passing.
  int checked = 0;
  for (const auto& row : rows) {
    qaro_test::ScopedEnvironment codePage("QARO_CONSOLE_CODE_PAGE", std::to_string(row.codePage));
    if (plat::consoleOutputCodePage() != row.codePage) continue;
    ++checked;
    std::string expectedMark = row.text;
    // The expected text for 932 is computed with the same conversion rather than written out.
    if (row.codePage == 932) plat::codePageToUtf8(932, bom, expectedMark);
    // Under 65001 only the mark at the very start goes; the one after "1\n" stays as UTF-8 bytes.
    EXPECT_EQ(com::psStreamText(bom + "1\n" + bom), expectedMark + "1\n" + (row.codePage == 65001 ? bom : expectedMark))
        << row.codePage;
    // A mark before the CLIXML marker: under 65001 it is removed, so the marker starts the stream.
    // In other pages its converted characters stay as plain text ahead of the decoded "e\n".
    EXPECT_EQ(com::decodeCliXmlStream(com::psStreamText(bom + kCliXmlHeader + objsDocument(errorString("e_x000A_")))),
              row.codePage == 65001 ? "e\n" : expectedMark + "e\n")
        << row.codePage;
  }
  if (checked == 0) GTEST_SKIP() << "no row for the system's code page " << plat::consoleOutputCodePage();
}

TEST(PsStreamsTest, OutputIsNeverTakenForCliXml) {
  // psStreamText only converts the code page and never decodes CLIXML. Under 932 this all-ASCII
  // output converts to itself, markup included.
  const std::string output = kCliXmlHeader + objsDocument(errorString("x")) + "\n";
  qaro_test::ScopedEnvironment codePage("QARO_CONSOLE_CODE_PAGE", "932");
  EXPECT_EQ(com::psStreamText(output), output);
}

}  // namespace
