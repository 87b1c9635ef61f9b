/* The product's version, for the code and for the Windows resource scripts alike. */
#pragma once

#define TARNIK_VERSION_NUMBERS 1,0,0,0
#define TARNIK_VERSION_TEXT "1.0.0.0"
#define TARNIK_APP_TITLE "Get my TARNIK ID"
