#include "settings/CustomerKey.h"

namespace tarvik {

SharedString g_strCustomerKey;

} // namespace tarvik
