#ifndef KELVIX_SMC_CATALOGUE_H_
#define KELVIX_SMC_CATALOGUE_H_

// The SMC keys the readers try, each with the name it is shown under. The SMC offers no
// directory of its sensors, so the tool carries these fixed lists and keeps whatever reads
// plausibly on the machine at hand.
//
// In the four generic catalogues a key pattern may hold one "%", and then its description
// holds one too: the row stands for ten keys, "%" replaced by the digits 0 to 9 in the key and
// by the numbers 1 to 10 in the description. Rows are in the order the readers visit them;
// when several rows share a description, the last plausible one wins.
//
// In the fan catalogue both patterns hold "%d": the key takes the fan index from 0, the
// description the fan number from 1.

#include <span>

namespace kelvix::smc {

struct CatalogueRow {
  const char* key;
  const char* description;
};

extern const std::span<const CatalogueRow> AppleTemp;     // 182 rows, unit "°C"
extern const std::span<const CatalogueRow> ApplePower;    // 126 rows, unit "W"
extern const std::span<const CatalogueRow> AppleVoltage;  // 57 rows, unit "V"
extern const std::span<const CatalogueRow> AppleCurrent;  // 86 rows, unit "A"
extern const std::span<const CatalogueRow> AppleFans;     // 5 rows

}  // namespace kelvix::smc

#endif  // KELVIX_SMC_CATALOGUE_H_
