#include "model/TLumvarProject.h"
