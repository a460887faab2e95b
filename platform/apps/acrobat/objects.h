// The automation objects of Acrobat: application, view, document, page, page size,
// rectangle, text selection and bookmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/dispatch.h"
#include "document.h"

namespace plat::acrobat {

struct View;

// Errors of the objects (plat::AutomationError numbers).
inline constexpr int32_t kErrNoDocument = static_cast<int32_t>(0x80041001u);
inline constexpr int32_t kErrNotOpened = static_cast<int32_t>(0x80041002u);
inline constexpr int32_t kErrNoSuchPage = static_cast<int32_t>(0x80041003u);
inline constexpr int32_t kErrDamaged = static_cast<int32_t>(0x80041004u);
inline constexpr int32_t kErrNoSuchItem = static_cast<int32_t>(0x80041005u);
inline constexpr int32_t kErrNotPrinted = static_cast<int32_t>(0x80041006u);
// A page whose text, or the content read for it, goes beyond the bound in force.
inline constexpr int32_t kErrBeyondBound = static_cast<int32_t>(0x80041007u);

plat::ObjectRef NewApp();
plat::ObjectRef NewAVDoc();
plat::ObjectRef NewPDDoc();
plat::ObjectRef NewRect();
plat::ObjectRef NewBookmark();

// Objects alive in this process (the server may unload at 0).
int32_t LiveObjects();

// The document behind a document object of this server; null for anything else.
std::shared_ptr<Document> DocumentOf(const plat::ObjectRef& object);

}  // namespace plat::acrobat
