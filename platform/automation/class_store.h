// The store the class registry keeps its registrations in: keys below HKEY_CLASSES_ROOT,
// named by their path ("CLSID\{...}\InprocServer32"). The class registry only declares what
// it needs of the store; the platform's registry provides it (win/class_store.cpp), so that
// this layer stays below the registry.
#pragma once

#include <optional>
#include <string>

namespace plat::class_store {

// The text value `name` ("" for the default value) of the key at `path`; nothing when the
// key or the value is missing.
std::optional<std::string> Read(const std::string& path, const std::string& name);
// Writes a text value, creating the key as needed. False when the store cannot be written.
bool Write(const std::string& path, const std::string& name, const std::string& value);
// Why this process cannot read the store ("" when it can, or when there is nothing to read):
// a sentence for the error of a class that could not be created, so that a caller given a
// platform root it may not read learns that, not only that the class is missing.
std::string WhyUnreadable();
// Removes the key at `path` with everything below it. True when it is gone, also when it was
// never there.
bool Remove(const std::string& path);

}  // namespace plat::class_store
