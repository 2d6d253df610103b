#pragma once
// Raising engine exceptions with the source place and, where there is one, the node's name.
#include <GenICam/GCException.h>
#include <string>

#define GENAPI_THROW(Kind, text) throw ::GenICam::Kind((text), __FILE__, __LINE__)
// Prefixes the text with the node's name, so that every error says which feature failed.
#define GENAPI_THROW_NODE(Kind, node, text) \
    throw ::GenICam::Kind(std::string("Node '") + (node)->Name() + "': " + (text), __FILE__, __LINE__)
