#pragma once
// libpq, loaded the first time a history server is reached: a desk that keeps its history to
// itself never maps it, nor the network, crypto and directory libraries it brings, at each start.

#include <libpq-fe.h>

#include <string>

namespace pelmora::server {

// clang-format off
#define PELMORA_LIBPQ_FUNCTIONS(F)                                                          \
  F(PQconnectdbParams) F(PQstatus) F(PQerrorMessage) F(PQfinish) F(PQsetNoticeProcessor)    \
  F(PQexecParams) F(PQexec) F(PQresultStatus) F(PQresultErrorMessage) F(PQresultErrorField) \
  F(PQclear) F(PQntuples) F(PQgetvalue) F(PQgetisnull) F(PQgetlength) F(PQunescapeBytea)    \
  F(PQfreemem) F(PQconninfoParse) F(PQconninfoFree)                                        \
  F(PQconnectionNeedsPassword) F(PQconnectionUsedPassword) F(PQport) F(PQdb) F(PQuser)       \
  F(PQsocket) F(PQconsumeInput) F(PQnotifies)
// clang-format on

struct Libpq {
#define PELMORA_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
  PELMORA_LIBPQ_FUNCTIONS(PELMORA_LIBPQ_POINTER)
#undef PELMORA_LIBPQ_POINTER
};

// The library's file, and what brings it when it is missing: Debian's package, which the program's
// depends on; on Windows the DLLs the installer puts beside the program.
#ifdef _WIN32
inline constexpr const char* kLibpqFile = "libpq.dll";
inline constexpr const char* kLibpqRemedy = "installera om Pelmora";
inline constexpr const char* kNewerLibpqRemedy = "installera om Pelmora";
#else
inline constexpr const char* kLibpqFile = "libpq.so.5";
inline constexpr const char* kLibpqRemedy = "installera paketet libpq5";
inline constexpr const char* kNewerLibpqRemedy = "installera en nyare version av paketet libpq5";
#endif

// The library, loaded once and kept; nullptr when it cannot be, with the reason in `why` when
// given (UTF-8, Swedish, saying what to install).
const Libpq* LoadedLibpq(std::string* why = nullptr);

// Loads `file` as libpq; for LoadedLibpq, and for tests with a library that is not there.
bool LoadLibpq(const char* file, Libpq& functions, std::string* why);

}  // namespace pelmora::server
