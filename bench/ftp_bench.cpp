// The fixed cost of an FTP call: `DownloadFile` of a 1 MB file through the Internet Transfer
// control, against libcurl fetching the same file with a fresh handle, both in this process,
// interleaved in one run, from pyftpdlib on 127.0.0.1 in a temporary platform root. Prints
// the medians of the rounds and the difference.
//
//   folivex-ftp-bench [rounds] [megabytes]      (defaults: 21 rounds, 1 MB)
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "corvane/vornelle.h"
#include "ftp_server.h"
#include "win/path.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "bench";
constexpr char kPassword[] = "bench";

// libcurl takes any return value other than the byte count it passed as a write error and aborts
// the transfer, so the items fwrite reports are multiplied back into bytes.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  const int megabytes = argc > 2 ? std::atoi(argv[2]) : 1;
  plat::ScopedTestRoot root;
  RegisterServersOrExit({INET_SERVER, CORVANE_LIBRARY});
  const fs::path served = root.path() / "served";
  fs::create_directories(served);
  {
    // The inner scope closes the stream, so the whole file is on disk before the server starts.
    std::ofstream out(served / "file.bin", std::ios::binary);
    // A fixed seed gives the same bytes on every run.
    std::mt19937 gen(5);
    // Shifting by 20 turns megabytes into bytes (1 becomes 1048576); the cast comes first so that
    // 2048 or more does not overflow an int.
    std::string bytes(size_t(megabytes) << 20, '\0');
    for (char& c : bytes)
      c = static_cast<char>(gen());
    out << bytes;
  }
  const fs::path local = plat::ResolvePath("C:\\got.bin");
  const fs::path bare = root.path() / "bare.bin";
  // Declared after `root`, so it is destroyed before the folder it serves.
  inet::testing::FtpServer server(served, kUser, kPassword);
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  // Both objects are created once, outside the timed calls, so the rounds do not include their
  // creation.
  auto v = std::dynamic_pointer_cast<corvane::_Vornelle>(plat::CreateObject("Corvane.Vornelle"));
  plat::ObjectRef inet = plat::CreateObject("InetCtlsObjects.Inet");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = "ftp://" + server.host() + "/file.bin";

  std::vector<double> library, engine;
  for (int r = 0; r < rounds; ++r) {
    // Without this, a file left by the previous round could satisfy the size check below.
    fs::remove(local);
    library.push_back(Time([&] {
      v->DownloadFile(inet, server.host(), std::string(), std::string("C:\\got.bin"),
                      std::string("file.bin"), std::string(kUser), std::string(kPassword));
    }));
    engine.push_back(Time([&] {
      FILE* f = std::fopen(bare.c_str(), "wb");
      // A handle keeps its connections for reuse, so a new one makes each round connect and log in
      // again.
      CURL* c = curl_easy_init();
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      curl_easy_setopt(c, CURLOPT_USERNAME, kUser);
      curl_easy_setopt(c, CURLOPT_PASSWORD, kPassword);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
      const CURLcode code = curl_easy_perform(c);
      curl_easy_cleanup(c);
      // Closing flushes the buffered data, so the timing covers the complete write.
      std::fclose(f);
      if (code != CURLE_OK) {
        std::fprintf(stderr, "curl: %s\n", curl_easy_strerror(code));
        std::exit(1);
      }
    }));
    if (fs::file_size(local) != fs::file_size(bare)) {
      std::fprintf(stderr, "the two downloads differ\n");
      return 1;
    }
  }
  // For example, medians of 0.0125 s and 0.0100 s print as 2.5 ms above the engine.
  const double l = Median(library), e = Median(engine);
  std::printf(
      "%d MB, %d rounds\nlibcurl         %.4f s\nDownloadFile    %.4f s\n"
      "above the engine %.1f ms\n",
      megabytes, rounds, e, l, (l - e) * 1000);
  return 0;
}
