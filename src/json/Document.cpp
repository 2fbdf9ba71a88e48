#include "json/Document.h"
