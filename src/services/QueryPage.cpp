// Placeholder until the serializer lands.
#include "services/QueryPage.h"
