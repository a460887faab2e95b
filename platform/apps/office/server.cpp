// The in-process server of the office applications' automation classes: its table for the
// shared entry points, one row for each application class.

#include <atomic>
#include <string>

#include "automation/inproc_server.h"
#include "office/apps.h"

namespace plat::office {

namespace {
std::atomic<int32_t> live{0};
}

int32_t LiveOfficeObjects() {
  return live;
}
void CountObject(int delta) {
  live += delta;
}

}  // namespace plat::office

const plat::InprocServer& plat::ThisServer() {
  static const InprocServer server{
      .classes = {{"{3F1B7C20-5D8E-4A61-9C0B-7E2D4F6A8B01}", "Word.Application",
                   office::NewWordApplication},
                  {"{3F1B7C20-5D8E-4A61-9C0B-7E2D4F6A8B02}", "Excel.Application",
                   office::NewExcelApplication},
                  {"{3F1B7C20-5D8E-4A61-9C0B-7E2D4F6A8B03}", "PowerPoint.Application",
                   office::NewPowerPointApplication},
                  {"{7A41C0E2-93B5-4D2F-8E61-2C5F0B9D3A17}", "Visio.Application",
                   office::NewVisioApplication},
                  {"{C84E2F19-6B07-4A3D-9F52-E1D07A6B4C28}", "AutoCAD.Application",
                   office::NewAutoCadApplication}},
      .liveObjects = [] { return long(office::LiveOfficeObjects()); },
  };
  return server;
}
