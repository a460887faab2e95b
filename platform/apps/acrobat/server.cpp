// The in-process server of Acrobat's automation classes: its table for the shared entry
// points. Registering writes the five classes and the installed version that clients read.
#include <malloc.h>

#include "automation/inproc_server.h"
#include "objects.h"
#include "win/registry.h"

namespace {

constexpr char kVersionKey[] = "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion";
constexpr char kVersion[] = "6.0";

}  // namespace

const plat::InprocServer& plat::ThisServer() {
  static const InprocServer server = [] {
    // Documents are read, built and written in buffers of their files' size, one after
    // another: the heap keeps 64 MB beyond its top for them instead of giving it back to the
    // system and faulting it in afresh for the next document.
    mallopt(M_TOP_PAD, 64 << 20);
    return InprocServer{
        .classes = {{"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E01}", "AcroExch.App", acrobat::NewApp},
                    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E02}", "AcroExch.AVDoc", acrobat::NewAVDoc},
                    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E03}", "AcroExch.PDDoc", acrobat::NewPDDoc},
                    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E04}", "AcroExch.Rect", acrobat::NewRect},
                    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E05}", "AcroExch.PDBookmark",
                     acrobat::NewBookmark}},
        .liveObjects = [] { return long(acrobat::LiveObjects()); },
        .registerMore =
            [](const std::string&) {
              return RegWriteString(kHkeyLocalMachine, kVersionKey, "", kVersion) == 0;
            },
    };
  }();
  return server;
}
