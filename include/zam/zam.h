// zam: networked printer, print-server card and scanner management.
// The umbrella header: include this one and get the whole public interface.
#pragma once

#include "zam/export.h"
#include "zam/result.h"
#include "zam/state.h"
#include "zam/ccstring.h"
#include "zam/uaddr.h"
#include "zam/counter.h"
#include "zam/value.h"
#include "zam/value_list.h"
#include "zam/search_value.h"
#include "zam/object.h"
#include "zam/binding.h"
#include "zam/binding_list.h"
#include "zam/device.h"
#include "zam/database.h"
#include "zam/database_iterators.h"
#include "zam/search_device.h"
#include "zam/access.h"
#include "zam/expr.h"
#include "zam/library.h"
