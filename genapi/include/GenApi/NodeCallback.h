#pragma once
// Node callbacks: objects that a node calls after its value changed or it was invalidated.
// They fire in the thread that made the change; cbPostInsideLock callbacks while the node
// map's lock is still held, cbPostOutsideLock callbacks right after it was released.
#include <GenApi/INode.h>

#include <type_traits>

namespace GenApi {

class CNodeCallback {
public:
    CNodeCallback(INode* pNode, ECallbackType CallbackType) : m_pNode(pNode), m_type(CallbackType) {}
    virtual ~CNodeCallback() = default;
    // Called by the node with the phase that is due; fires only when it is this callback's.
    virtual void operator()(ECallbackType CallbackType) const = 0;
    virtual void Destroy() { delete this; }
    INode* GetNode() const { return m_pNode; }
    ECallbackType GetCallbackType() const { return m_type; }

private:
    INode* m_pNode;
    ECallbackType m_type;
};

// Calls a free function or functor with the node.
template <class Function>
class Function_NodeCallback : public CNodeCallback {
public:
    Function_NodeCallback(INode* pNode, const Function& function, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType), m_function(function) {}
    void operator()(ECallbackType CallbackType) const override {
        if (CallbackType == GetCallbackType()) m_function(GetNode());
    }

private:
    Function m_function;
};

// Calls a member function of a client object with the node. The client is not owned and
// must outlive the registration.
template <class Client, class Member>
class Member_NodeCallback : public CNodeCallback {
public:
    Member_NodeCallback(INode* pNode, Client& client, Member member, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType), m_client(client), m_member(member) {}
    void operator()(ECallbackType CallbackType) const override {
        if (m_member && CallbackType == GetCallbackType()) (m_client.*m_member)(GetNode());
    }

private:
    Client& m_client;
    Member m_member;
};

template <class Function>
CNodeCallback* make_NodeCallback(INode* pNode, Function function, ECallbackType CallbackType) {
    return new Function_NodeCallback<Function>(pNode, function, CallbackType);
}

template <class Client, class Member>
CNodeCallback* make_NodeCallback(INode* pNode, Client& client, Member member, ECallbackType CallbackType) {
    return new Member_NodeCallback<Client, Member>(pNode, client, member, CallbackType);
}

// Registers a functor on a node; returns 0 for a null node.
template <class Function>
CallbackHandleType Register(INode* pNode, Function function, ECallbackType CallbackType = cbPostInsideLock) {
    return pNode ? pNode->RegisterCallback(make_NodeCallback(pNode, function, CallbackType)) : 0;
}

template <class Client, class Member, class = std::enable_if_t<std::is_member_function_pointer<Member>::value>>
CallbackHandleType Register(INode* pNode, Client& client, Member member, ECallbackType CallbackType = cbPostInsideLock) {
    return pNode ? pNode->RegisterCallback(make_NodeCallback(pNode, client, member, CallbackType)) : 0;
}

// Removes a registration made on any node and deletes its callback object. False for an
// unknown handle. The handle must come from a registration that is still alive. Callbacks
// may register and deregister callbacks (themselves included) while they fire: a removed
// one is not called again and is deleted once the firing no longer needs it; one added is
// first called for the next change. A cbPostOutsideLock callback that another thread
// deregisters while it runs finishes that call and is deleted right after it.
bool Deregister(CallbackHandleType hCallback);

} // namespace GenApi
