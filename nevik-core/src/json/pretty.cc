#include "json/pretty.h"

namespace nevik::json {

std::string write_pretty(const OrderedNode& value) {
  // The default strict handler would throw on invalid UTF-8, which aborts
  // without exceptions; replacing keeps the writer total.
  return value.dump(2, ' ', /*ensure_ascii=*/false, OrderedNode::error_handler_t::replace);
}

}  // namespace nevik::json
