/*
 * Carries out list, delete and set on a credential document that has already been read and
 * checked. Delete and set change doc only in memory and return 0 or an exit code, and the caller
 * writes the file only after 0. findEntry locates an entry by exact address, and askConfirmation
 * guards removal and overwriting unless /Y was given.
 */
#include "mng_auth/auth_edit.h"

#include "common/crypt_util.h"
#include "mng_auth/auth_file.h"
#include "mng_auth/exit_codes.h"

namespace mng_auth {

namespace {

// Byte-for-byte against the normalised address; a value of another type, or a
// hand-edited "010.0.0.1", never matches.
nlohmann::json::iterator findEntry(nlohmann::json& list, const std::string& address) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    const auto ip = it->find("ipadrs");
    if (ip != it->end() && ip->is_string() && ip->get_ref<const std::string&>() == address) return it;
  }
  return list.end();
}

}  // namespace

bool askConfirmation(const std::string& question, std::istream& in, std::ostream& out) {
  out << question << std::flush;
  std::string word;
  // ">>" skips whitespace and stops at the next blank, so "y es" reads as "y" and agrees. A blank
  // line waits for more input.
  if (!(in >> word)) return false;
  return word == "y" || word == "Y";
}

int listAuthInfo(const nlohmann::json& doc, std::ostream& out) {
  if (isEmptyAuthStore(doc)) {
    out << "Authentication Information File is empty.\n";
    return kExitOk;
  }
  for (const nlohmann::json& entry : doc.at("auth_list")) {
    // dump() prints the values as JSON, so strings appear quoted and escaped.
    out << "IP Address     : " << entry.at("ipadrs").dump() << '\n';
    out << "  User         : " << entry.at("user").dump() << '\n';
  }
  return kExitOk;
}

int deleteAuthInfo(nlohmann::json& doc, const AuthArguments& args, std::istream& in, std::ostream& out) {
  const std::string notFound = "No IP address(" + args.ipAddress + ") was found.";
  if (isEmptyAuthStore(doc)) {
    out << notFound << '\n';
    return kExitNotFound;
  }
  nlohmann::json& list = doc.at("auth_list");
  const auto entry = findEntry(list, args.ipAddress);
  if (entry == list.end()) {
    out << notFound << '\n';
    return kExitNotFound;
  }
  if (!args.noConfirm &&
      !askConfirmation("Delete Authentication Information of IP address(" + args.ipAddress +
                           "). Are you sure (Y/N)? ",
                       in, out)) {
    return kExitOk;
  }
  // Only the first match is removed; a later entry with the same address stays.
  list.erase(entry);
  return kExitOk;
}

int setAuthInfo(nlohmann::json& doc, const AuthArguments& args, std::istream& in, std::ostream& out) {
  std::string encrypted;
  // On kExitEncrypt, doc is untouched, and the caller writes nothing.
  if (com::ComCryptUtil::qaroEncrypt(args.password, encrypted) != 0) {
    out << "Failed to encrypt a password.\n";
    return kExitEncrypt;
  }
  const nlohmann::json newEntry = {{"ipadrs", args.ipAddress}, {"user", args.user}, {"passwd", encrypted}};
  // An empty store of any form (null, {}, [] or an empty auth_list) is replaced by a fresh object
  // holding one entry, so other top-level keys of such a document are dropped.
  if (isEmptyAuthStore(doc)) {
    doc = nlohmann::json::object();
    doc["auth_list"] = nlohmann::json::array({newEntry});
    return kExitOk;
  }
  nlohmann::json& list = doc.at("auth_list");
  const auto entry = findEntry(list, args.ipAddress);
  if (entry == list.end()) {
    // A new address is appended at the end of the list.
    list.push_back(newEntry);
    return kExitOk;
  }
  if (!args.noConfirm &&
      !askConfirmation("Overwrite Authentication Information of IP address(" + args.ipAddress +
                           "). Are you sure (Y/N)? ",
                       in, out)) {
    return kExitOk;
  }
  (*entry)["user"] = args.user;
  (*entry)["passwd"] = encrypted;
  return kExitOk;
}

}  // namespace mng_auth
