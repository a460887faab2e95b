// Text between UTF-8 (the platform's strings) and UNO's UTF-16 strings.
#pragma once

#include <string>

#include <rtl/ustring.hxx>

namespace plat::office {

inline rtl::OUString FromUtf8(const std::string& text) {
  return rtl::OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

inline std::string ToUtf8(const rtl::OUString& text) {
  rtl::OString bytes = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<size_t>(bytes.getLength()));
}

}  // namespace plat::office
