#ifndef ORVALD_INTERNAL_BIZ_IP_TESTING_COUNTRY_DB_H_
#define ORVALD_INTERNAL_BIZ_IP_TESTING_COUNTRY_DB_H_

// Test-only: writes a small country database in the MaxMind DB format with Perl's
// MaxMind::DB::Writer (Debian's libmaxmind-db-writer-perl), so tests read a real file.

#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "common/process.h"

namespace orvald::ip::testing {

// One network (CIDR, "81.2.69.0/24" or "2001:db8::/32") and its two-letter country code.
using CountryNetwork = std::pair<std::string, std::string>;

// Writes the database to `path`. IPv4 networks are also found through their IPv6 forms, as
// in the published files; reserved ranges are not taken out, so tests may use them.
inline absl::Status WriteCountryDb(const std::string& path,
                                   const std::vector<CountryNetwork>& networks) {
  std::string inserts;
  for (const auto& [network, code] : networks) {
    absl::StrAppend(&inserts, "$t->insert_network('", network, "', {country => {iso_code => '",
                    code, "'}});\n");
  }
  const std::string script = absl::StrCat(
      "use MaxMind::DB::Writer::Tree;\n"
      "my $t = MaxMind::DB::Writer::Tree->new(ip_version => 6, record_size => 24,\n"
      "  database_type => 'GeoLite2-Country', languages => ['en'],\n"
      "  description => {en => 'test countries'}, alias_ipv6_to_ipv4 => 1,\n"
      "  remove_reserved_networks => 0,\n"
      "  map_key_type_callback => sub { $_[0] eq 'country' ? 'map' : 'utf8_string' });\n",
      inserts,
      "open my $fh, '>:raw', $ARGV[0] or die $!; $t->write_tree($fh); close $fh or die $!;\n");
  common::ProcessResult r = common::RunProcess({"perl", "-e", script, path});
  if (!r.status.ok()) return absl::InternalError(absl::StrCat(r.status.message(), ": ", r.output));
  return absl::OkStatus();
}

}  // namespace orvald::ip::testing

#endif  // ORVALD_INTERNAL_BIZ_IP_TESTING_COUNTRY_DB_H_
