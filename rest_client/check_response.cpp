/*
 * Turns a status code and an optionally parsed body into a CheckResponse, building the error
 * record the caller prints. A non-200 status is decided before the body is touched, and only a 200
 * object body with a non-zero errorCode produces the server-error record.
 */
#include "rest_client/check_response.h"

namespace rest {

bool isZeroErrorCode(JsonRef value) {
  switch (value.type()) {
    // Integers are compared by their text, so only a literal 0 counts as zero.
    case JsonRef::Type::Integer: return value.text() == "0";
    case JsonRef::Type::Double: return value.number() == 0.0;
    case JsonRef::Type::Boolean: return !value.boolean();
    default: return false;
  }
}

CheckResponse checkResponse(int statusCode, const JsonValue* body) {
  CheckResponse result;
  if (statusCode != 200) {
    result.iserror = true;
    result.errmsg = JsonValue::makeObject();
    result.errmsg.addMember("statusCode", JsonValue::makeInteger(statusCode).root());
    result.retcd = 1;
    return result;
  }
  // A 200 answer with no body, a body that was not JSON, or a non-object body is good, exit 0.
  if (body == nullptr || !body->root().isObject()) return result;
  const JsonRef errorCode = body->root().find("errorCode");
  if (!errorCode.exists() || isZeroErrorCode(errorCode)) return result;
  result.iserror = true;
  result.errmsg = JsonValue::makeObject();
  result.errmsg.addMember("statusCode", JsonValue::makeInteger(200).root());
  result.errmsg.addMember("errorCode", errorCode);
  // An answer without "errorMessage" is not provided for by the server; the
  // record then says null rather than leaving the member out.
  const JsonRef errorMessage = body->root().find("errorMessage");
  result.errmsg.addMember("errorMessage", errorMessage.exists() ? errorMessage : JsonValue::null().root());
  result.retcd = 2;
  return result;
}

}  // namespace rest
