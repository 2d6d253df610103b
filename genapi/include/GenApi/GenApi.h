#pragma once
// The node-map engine: node maps built from GenICam description files, their node
// interfaces, callbacks, feature bags and chunk and event adapters.
#include <GenICam/GCException.h>
#include <GenICam/GCString.h>
#include <GenApi/ChunkAdapter.h>
#include <GenApi/EventAdapter.h>
#include <GenApi/FeatureBag.h>
#include <GenApi/IBase.h>
#include <GenApi/IBoolean.h>
#include <GenApi/ICategory.h>
#include <GenApi/ICommand.h>
#include <GenApi/IEnumEntry.h>
#include <GenApi/IEnumeration.h>
#include <GenApi/IFloat.h>
#include <GenApi/IInteger.h>
#include <GenApi/INode.h>
#include <GenApi/INodeMap.h>
#include <GenApi/IPort.h>
#include <GenApi/IRegister.h>
#include <GenApi/ISelector.h>
#include <GenApi/IString.h>
#include <GenApi/IValue.h>
#include <GenApi/NodeCallback.h>
#include <GenApi/NodeMapRef.h>
#include <GenApi/Pointer.h>
#include <GenApi/Types.h>
