#ifndef ORVALD_INTERNAL_CONF_CONFIG_FOLDER_H_
#define ORVALD_INTERNAL_CONF_CONFIG_FOLDER_H_

// The per-user configuration folder, which the traffic database file lives in.

#include <string>

namespace orvald::conf {

// common::HomeAtStart() followed by "/Library/Application Support/Brimwell".
std::string ConfigFolder();

}  // namespace orvald::conf

#endif  // ORVALD_INTERNAL_CONF_CONFIG_FOLDER_H_
