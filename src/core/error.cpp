#include "core/error.h"

namespace orvel {

Error Error::coded(std::string code, std::string message) {
  Error e(std::move(message));
  e.code_ = std::move(code);
  return e;
}

Error Error::wrap(std::string_view prefix, Error cause) { return joined(prefix, "：", std::move(cause)); }

Error Error::context(std::string_view prefix, Error cause) { return joined(prefix, ": ", std::move(cause)); }

Error Error::joined(std::string_view prefix, std::string_view separator, Error cause) {
  std::string text(prefix);
  text += separator;
  text += cause.message_;
  Error e(std::move(text));
  e.notFound_ = cause.notFound_;
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error Error::system(std::string message) { return Error(std::move(message)); }

Error Error::systemNotFound(std::string message) {
  Error e(std::move(message));
  e.notFound_ = true;
  return e;
}

const Error* Error::findCoded() const {
  for (const Error* e = this; e; e = e->cause_.get()) {
    if (!e->code_.empty()) return e;
  }
  return nullptr;
}

}  // namespace orvel
