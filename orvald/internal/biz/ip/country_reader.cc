#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "common/quote.h"
#include "common/status.h"
#include "orvald/internal/biz/ip/ip.h"

namespace orvald::ip {

struct CountryReader::Db {
  MMDB_s mmdb;
};

absl::StatusOr<std::unique_ptr<CountryReader>> CountryReader::Open(const std::string& path) {
  // On the heap from the start: lookup results point back at the MMDB_s, and the library
  // promises nothing about one that is copied, so it stays where it was opened.
  auto db = std::make_unique<Db>();
  // Mapped rather than read: the database is several megabytes and a lookup touches only a
  // few pages of it.
  if (const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &db->mmdb);
      status != MMDB_SUCCESS) {
    // A failed open has already released what it took; there is nothing to close.
    return common::Error(absl::StrCat("open ", path, ": ", MMDB_strerror(status)));
  }
  std::unique_ptr<CountryReader> reader(new CountryReader());
  reader->db_ = std::move(db);
  return reader;
}

CountryReader::~CountryReader() { MMDB_close(&db_->mmdb); }

absl::StatusOr<std::string> CountryReader::CountryCode(absl::string_view address) const {
  const auto not_an_address = [address] {
    return common::Error(absl::StrCat("not an IP address: ", common::Quote(address)));
  };
  // inet_pton reads up to a NUL; an embedded one must not cut the text short into an address.
  if (address.find('\0') != absl::string_view::npos) return not_an_address();
  const std::string text(address);
  sockaddr_storage storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
  } else {
    return not_an_address();
  }

  int mmdb_error = MMDB_SUCCESS;
  MMDB_lookup_result_s result =
      MMDB_lookup_sockaddr(&db_->mmdb, reinterpret_cast<const sockaddr*>(&storage), &mmdb_error);
  if (mmdb_error != MMDB_SUCCESS) return common::Error(MMDB_strerror(mmdb_error));
  if (!result.found_entry) return std::string();

  MMDB_entry_data_s data;
  const int status = MMDB_get_value(&result.entry, &data, "country", "iso_code", nullptr);
  // A record without the path (no "country" map, or no "iso_code" in it) has no code.
  if (status == MMDB_LOOKUP_PATH_DOES_NOT_MATCH_DATA_ERROR) return std::string();
  if (status != MMDB_SUCCESS) return common::Error(MMDB_strerror(status));
  if (!data.has_data || data.type != MMDB_DATA_TYPE_UTF8_STRING) return std::string();
  return std::string(data.utf8_string, data.data_size);
}

}  // namespace orvald::ip
