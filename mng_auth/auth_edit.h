#pragma once
// The operations of QARO_MNG_AUTH on a read, checked credential document.
#include "mng_auth/auth_arguments.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <ostream>

namespace mng_auth {

// Asks question (no line end) and reads one word; only "y" or "Y" agrees.
// Any other word, "yes" too, and end of input decline.
bool askConfirmation(const std::string& question, std::istream& in, std::ostream& out);

// Prints each entry's address and user as JSON values; never a password.
int listAuthInfo(const nlohmann::json& doc, std::ostream& out);
// Removes the first entry of the address (after confirmation). 0, also when
// declined, or kExitNotFound.
int deleteAuthInfo(nlohmann::json& doc, const AuthArguments& args, std::istream& in, std::ostream& out);
// Adds an entry, or overwrites the user and password of the first entry of
// the address (after confirmation). 0, also when declined, or kExitEncrypt.
// The password is encrypted before any question is asked.
int setAuthInfo(nlohmann::json& doc, const AuthArguments& args, std::istream& in, std::ostream& out);

}  // namespace mng_auth
