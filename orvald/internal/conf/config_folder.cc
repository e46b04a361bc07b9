/*
 * Builds the path as text; the folder is neither created nor checked.
 */
#include "orvald/internal/conf/config_folder.h"

#include "common/home.h"

namespace orvald::conf {

std::string ConfigFolder() {
  return common::HomeAtStart() + "/Library/Application Support/Brimwell";
}

}  // namespace orvald::conf
