// The Distiller's two automation classes, served by the in-process server
// libplat_distiller.so (registered by setup through its DllRegisterServer):
//
//   event-capable class    bShowWindow, bSpoolJobs, FileToPDF(in, out, options) -> status;
//                          events OnLogMessage, OnJobStart, OnJobDone, OnJobFail,
//                          OnPercentDone, OnPageNumber during FileToPDF
//   security-capable class bShowWindow, bSpoolJobs, FileToPDF(in, out, options),
//                          FileToPDF2(in, out, options, bApplySecurity) -> status; no events
//
// Both distil with Ghostscript (gs_job.h); see docs/architecture.md for status values and settings.
#pragma once

namespace plat::distiller {

inline constexpr char kEventClassId[] = "{1CD675B2-ECD1-11D1-B976-00600802DB86}";
inline constexpr char kSecurityClassId[] = "{FC403250-51F5-4E1B-AC8C-ED9C5E551B9B}";

}  // namespace plat::distiller
