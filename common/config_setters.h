#pragma once
// The range-checking setters of the collection item table, one per row kind.
// Each takes a live row index and the row's value text (lower case, trimmed),
// stores an accepted value in the row (and, for five settings, in its settings
// variable), logs the outcome and returns 0 when accepted, 100 when rejected
// (the row keeps its previous value).
#include <string>

namespace com {

constexpr int kConfigLineInvalid = 100;

int setLogCollection(int row, const std::string& value);      // kind 1
int setLogLifeTime(int row, const std::string& value);        // kind 2
int setLogSaveSize(int row, const std::string& value);        // kind 3
int setThreadCount(int row, const std::string& value);        // kind 4
int setTimeoutValue(int row, const std::string& value);       // kinds 5 and 6
int setCurrLifeTime(int row, const std::string& value);       // kind 7
int setCurrSaveSize(int row, const std::string& value);       // kind 8
int setWatchPsTimeoutValue(int row, const std::string& value);  // kind 9
int setLogCollectionItem(int row, const std::string& value);  // kind 10

// Calls the setter of the row's kind; 100 for a kind without one.
int applyConfigSetter(int row, const std::string& value);

}  // namespace com
