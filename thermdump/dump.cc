/*
 * Streams a table row cell by cell through fprintf, so an empty list writes nothing and the last
 * cell keeps its separator.
 */
#include "thermdump/dump.h"

#include <cstdio>
#include <string>
#include <vector>

namespace thermdump {

void dumpNames(FILE* out, const std::vector<std::string>& names) {
  for (const std::string& name : names) std::fprintf(out, "%s, ", name.c_str());
}

void dumpValues(FILE* out, const std::vector<double>& values) {
  for (double value : values) std::fprintf(out, "%0.1lf, ", value);
}

}  // namespace thermdump
