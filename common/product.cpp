#include "common/product.hpp"
