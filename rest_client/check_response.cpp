#include "rest_client/check_response.h"

namespace rest {

bool isZeroErrorCode(const JsonValue& value) {
  switch (value.type) {
    case JsonValue::Type::Integer: return value.text == "0";
    case JsonValue::Type::Double: return value.number == 0.0;
    case JsonValue::Type::Boolean: return !value.boolean;
    default: return false;
  }
}

CheckResponse checkResponse(int statusCode, const JsonValue* body) {
  CheckResponse result;
  if (statusCode != 200) {
    result.iserror = true;
    result.errmsg = JsonValue::makeObject();
    result.errmsg.set("statusCode", JsonValue::makeInteger(statusCode));
    result.retcd = 1;
    return result;
  }
  if (body == nullptr || !body->isObject()) return result;
  const JsonValue* errorCode = body->find("errorCode");
  if (errorCode == nullptr || isZeroErrorCode(*errorCode)) return result;
  result.iserror = true;
  result.errmsg = JsonValue::makeObject();
  result.errmsg.set("statusCode", JsonValue::makeInteger(200));
  result.errmsg.set("errorCode", *errorCode);
  // An answer without "errorMessage" is not provided for by the server; the
  // record then says null rather than leaving the member out.
  const JsonValue* errorMessage = body->find("errorMessage");
  result.errmsg.set("errorMessage", errorMessage ? *errorMessage : JsonValue::null());
  result.retcd = 2;
  return result;
}

}  // namespace rest
