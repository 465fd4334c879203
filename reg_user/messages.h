#pragma once
// What QARO_REG_USER prints on standard output, each text followed by a line end.

namespace reg_user {

constexpr const char* kUsageLine = "QARO_REG_USER.exe [/?] /u <User> /p <Passwd> ";
constexpr const char* kInvalidArguments = "Invalid arguments.";
constexpr const char* kUpdateSucceeded = "User and password updates (GuestOS collection) were successful.";
constexpr const char* kTaskMissing = "GuestOS collection does not exist in Task Scheduler.";
constexpr const char* kChangeRefused =
    "User and password updates (GuestOS collection) failed. Please enter a valid user and password.";
constexpr const char* kNotAdministrator =
    "The user name entered is not an administrators authorized user. Try again with the administrator "
    "permission username.";

}  // namespace reg_user
