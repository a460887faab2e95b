// The applications' automation classes of the office stand-ins, one creator each.
#pragma once

#include <cstdint>

#include "automation/object.h"

namespace plat::office {

// "Word.Application": documents, page setup, page numbers, active printer, printing.
plat::ObjectRef NewWordApplication();
// "Excel.Application": workbooks, worksheets, page setup, ranges, printing.
plat::ObjectRef NewExcelApplication();
// "PowerPoint.Application": presentations, slide orientation, print options, printing.
plat::ObjectRef NewPowerPointApplication();

// "Visio.Application" and "AutoCAD.Application" on Draw: diagrams, DXF drawings, printing.
plat::ObjectRef NewVisioApplication();
plat::ObjectRef NewAutoCadApplication();

// Objects of the office classes alive in this process (the server may unload at 0).
int32_t LiveOfficeObjects();
void CountObject(int delta);

}  // namespace plat::office
