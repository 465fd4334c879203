#pragma once
// The judgement of one answer (CheckResponse): a status other than 200 is an
// error of its own (exit 1, the body is not looked at); a 200 answer whose
// object carries a non-zero "errorCode" is the server's error (exit 2);
// everything else is good (exit 0).
#include "rest_client/json_value.h"

namespace rest {

struct CheckResponse {
  bool iserror = false;
  JsonValue errmsg;  // the error record, when iserror
  int retcd = 0;

  bool is_error() const { return iserror; }
  const JsonValue& geterrmsg() const { return errmsg; }
  int getreturncode() const { return retcd; }
};

// body is null when the answer had none or it was not JSON.
CheckResponse checkResponse(int statusCode, const JsonValue* body);
// 0, 0.0 and false are zero; null, texts (also "0"), arrays and objects are not.
bool isZeroErrorCode(JsonRef value);

}  // namespace rest
