#ifndef KELVIX_SMC_READERS_H_
#define KELVIX_SMC_READERS_H_

// The SMC sensor groups: each reader opens its own connection to the "AppleSMC" service, reads
// every key of its catalogue, keeps the plausible values and closes the connection. When the
// connection cannot be opened, a reader writes "Unable to open Apple SMC; return code 1" and a
// line feed to standard error and ends the process with exit status 1.

#include "kelvix/sensor_map.h"

namespace kelvix::smc {

SensorMap GetTemperature();  // "°C", the temperature catalogue
SensorMap GetPower();        // "W", the power catalogue
SensorMap GetVoltage();      // "V", the voltage catalogue
SensorMap GetCurrent();      // "A", the current catalogue
SensorMap GetFans();         // "Fan Count" and the speeds of each fan
SensorMap GetBattery();      // "Battery Count", "Battery Info", "Battery Power"

// The six groups "Battery", "Current", "Fans", "Temperature", "Power", "Voltage", read in that
// order, each with its own connection.
GroupMap GetAll();

}  // namespace kelvix::smc

#endif  // KELVIX_SMC_READERS_H_
