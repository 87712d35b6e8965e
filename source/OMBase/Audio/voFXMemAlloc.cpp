#include "voFXMemAlloc.h"

// Malloc and Free are completed by the platform file of the same name.
voFXMemAlloc voFXMemAlloc::m_instance;
