// Placeholder until the JSON writer lands.
#include "services/Json.h"
