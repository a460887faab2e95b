// The Internet Transfer control, served by the in-process server libinet.so (registered by
// setup through its DllRegisterServer under the name "InetCtlsObjects.Inet"). FTP only:
//
//   URL, UserName, Password, Protocol, RemoteHost, RemotePort   properties
//   Execute([URL], [Operation])    starts "CD dir", "PUT local remote" or "GET remote local"
//                                  on a worker thread and returns at once
//   StillExecuting                 True until that transfer has ended
//   ResponseCode, ResponseInfo     0 and "" after a success; why the last transfer failed
//   Cancel                         ends a running transfer
//
// Transfers run on libcurl (ftp_transfer.h); see docs/architecture.md for the settings.
#pragma once

namespace plat::inet {

inline constexpr char kClassId[] = "{3F2B9C61-7D04-4E8A-A5C3-58E1D0B6F947}";
inline constexpr char kProgId[] = "InetCtlsObjects.Inet";

// Protocol values of the control; only FTP transfers are carried out.
inline constexpr int16_t kProtocolDefault = 0;
inline constexpr int16_t kProtocolFtp = 2;

}  // namespace plat::inet
