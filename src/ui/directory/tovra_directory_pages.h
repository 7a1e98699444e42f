#pragma once

// The master-record pages of the home shell: customers, staff and projects.
#include "directory/tovra_customers_page.h"
#include "directory/tovra_people_page.h"
#include "directory/tovra_projects_page.h"
