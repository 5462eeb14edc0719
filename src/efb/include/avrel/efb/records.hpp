#pragma once
// Every account-service record of the Orvane EFB.

#include "avrel/efb/records_account.hpp"
#include "avrel/efb/records_aerodrome.hpp"
#include "avrel/efb/records_aircraft.hpp"
#include "avrel/efb/records_flight_plan.hpp"
