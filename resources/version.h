#pragma once

// The program's version record.
#define SORANE_FILE_VERSION 1, 0, 0, 1
#define SORANE_FILE_VERSION_STR "1.0.0.1"
#define SORANE_PRODUCT_VERSION 1, 0, 0, 0
#define SORANE_PRODUCT_VERSION_STR "1.0.0.0"
