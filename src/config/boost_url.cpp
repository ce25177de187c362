// The URL library's compiled part, built once into the configuration layer (it ships as headers only here).
#include <boost/url/src.hpp>
