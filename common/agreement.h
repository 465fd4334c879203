#pragma once
// The administrator's consent to log collection: the registry value
// Agreement, which must read as the number 1. Every collector asks before it
// collects anything.

namespace com {

constexpr const char* kAgreementKey = "SOFTWARE\\WOW6432Node\\Telvar\\QAROCollectMG";
constexpr const char* kAgreementValue = "Agreement";

// True only when the value reads as 1; logs "Registry Key is not found."
// (INFO) when the key or value cannot be read.
bool hasAgreement();

}  // namespace com
