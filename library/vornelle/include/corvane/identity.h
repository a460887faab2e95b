// The identity of the library and its class: names, class and interface identifiers,
// and the type library, as they are registered.
#pragma once

namespace corvane {

inline constexpr char kLibraryTitle[] = "Corvane";
inline constexpr char kProgId[] = "Corvane.Vornelle";
inline constexpr char kClassName[] = "Vornelle";

inline constexpr char kClsidVornelle[] = "{3CDA1E1E-199C-41A5-A97C-FA83395CF432}";
inline constexpr char kIidVornelle[] = "{7D0597EB-9FF3-4D00-8957-BAEA326BC0BF}";
// The earlier identity of _Vornelle (the hidden alias Vornelle___v0); both are registered.
inline constexpr char kIidVornelleEarlier[] = "{E6CD35A9-BECD-451F-B058-375624C4F009}";
inline constexpr char kDiidVornelleEvents[] = "{8CF420DE-C4A7-4EF9-A23E-10CE212E5D82}";
inline constexpr char kDiidVornelleEventsEarlier[] = "{E26EB000-3123-4E5D-82E3-E592C303D8F9}";
inline constexpr char kTypeLibId[] = "{CF137980-E15E-41F9-87B0-CD3A4A19C5E2}";
inline constexpr char kTypeLibVersion[] = "1.1";
inline constexpr char kTypeLibLocale[] = "409";
inline constexpr char kAlignTypeId[] = "{16A61324-4E72-499B-B654-1650487537B7}";
inline constexpr char kReadTypeId[] = "{103E96D7-967B-43F5-9E56-E2D0B6FE3F76}";
inline constexpr char kThreadingModel[] = "Apartment";

// The library's own error number (80004100 hexadecimal).
inline constexpr int kLibraryError = -2147467008;

}  // namespace corvane
