/*
 * Exercises an intrusive list whose nodes can also own child lists, and a table that gives each
 * distinct pointer a stable index. A list is just a CLinkTree pointer held by the caller; nodes
 * keep the address of that variable, so inserting, unlinking or deleting a node can update the
 * head without the caller's help. The tests build lists in a known order and compare names, links
 * and the order of destruction. Nodes on the stack are unlinked by hand, while children come from
 * the heap because deleting a parent deletes them.
 */
#include "core/base/link_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A node that records its destruction, so tests see which nodes were freed
// and in which order.
struct Node : CLinkTree {
    Node(std::string n, std::vector<std::string>* log = nullptr) : name(std::move(n)), deleted(log) {}
    // Being virtual, it also runs when a node is deleted through a CLinkTree pointer, as
    // DeleteChain and a parent's destructor do. The log is only borrowed, so it has to outlive the
    // node.
    ~Node() override
    {
        if (deleted)
            deleted->push_back(name);
    }
    std::string name;
    std::vector<std::string>* deleted;
};

std::vector<std::string> Names(CLinkTree* head)
{
    std::vector<std::string> names;
    // The downcast holds because the lists built here contain nothing but Node objects. A null
    // head gives an empty result.
    for (CLinkTree* n = head; n; n = n->GetNext())
        names.push_back(static_cast<Node*>(n)->name);
    return names;
}

// Checks the list invariants: back links, shared head address and parent.
void ExpectConsistent(CLinkTree** head, CLinkTree* parent)
{
    // Starts as null because the first node must have no back link; each later node must point
    // back to the one just visited.
    CLinkTree* prev = nullptr;
    for (CLinkTree* n = *head; n; n = n->GetNext()) {
        EXPECT_EQ(n->GetPrev(), prev);
        EXPECT_EQ(n->GetListHead(), head);
        EXPECT_EQ(n->GetParent(), parent);
        prev = n;
    }
}

using Strings = std::vector<std::string>;

TEST(LinkTree, InsertOperationsKeepOrderAndLinks)
{
    // The list grows as b, then a b, a b d, a b c d and finally e a b c d, so each kind of
    // insertion is used at least once.
    CLinkTree* head = nullptr;
    Node a("a"), b("b"), c("c"), d("d"), e("e");
    b.InsertTail(&head); // empty list: b becomes the head
    EXPECT_EQ(head, &b);
    a.InsertHead(&head);
    d.InsertTail(&head);
    c.InsertAfter(&b);
    e.InsertBefore(&a); // before the head: e is the new head
    EXPECT_EQ(head, &e);
    EXPECT_EQ(a.GetPrev(), &e);
    EXPECT_EQ(Names(head), (Strings{"e", "a", "b", "c", "d"}));
    ExpectConsistent(&head, nullptr);
    EXPECT_EQ(c.GetFirst(), &e);
    EXPECT_EQ(c.GetLast(), &d);
    EXPECT_EQ(CLinkTree::CountChain(head), 5);
    // Counting starts at the node passed in, not at the head of its list, so the tail counts 1.
    EXPECT_EQ(CLinkTree::CountChain(&d), 1);
    EXPECT_EQ(CLinkTree::CountChain(nullptr), 0);
    // e stays the head until the last step, so head becomes null only when the final node leaves.
    for (Node* n : {&a, &b, &c, &d, &e})
        n->Unlink();
    EXPECT_EQ(head, nullptr);
}

TEST(LinkTree, InsertWithoutAListDoesNothing)
{
    Node loose("loose"), n("n");
    n.InsertHead(nullptr);
    n.InsertTail(nullptr);
    n.InsertAfter(&loose); // loose is in no list
    n.InsertBefore(nullptr);
    n.AttachLastChild(nullptr);
    // GetListHead returns the address of the caller's head variable, not the first node; null
    // marks a node that is in no list.
    EXPECT_EQ(n.GetListHead(), nullptr);
    EXPECT_EQ(n.GetNext(), nullptr);
    EXPECT_EQ(loose.GetNext(), nullptr);
}

TEST(LinkTree, UnlinkFixesHeadAndNeighbours)
{
    CLinkTree* head = nullptr;
    Node a("a"), b("b"), c("c");
    a.InsertTail(&head);
    b.InsertTail(&head);
    c.InsertTail(&head);

    // Removing the first node has to move head on to b and clear b's back link, and a must drop
    // its own links so that it can be inserted elsewhere.
    a.Unlink();
    EXPECT_EQ(head, &b);
    EXPECT_EQ(b.GetPrev(), nullptr);
    EXPECT_EQ(a.GetListHead(), nullptr);
    EXPECT_EQ(a.GetNext(), nullptr);

    c.Unlink(); // the tail
    EXPECT_EQ(b.GetNext(), nullptr);
    EXPECT_EQ(Names(head), (Strings{"b"}));

    c.Unlink(); // not in a list any more: harmless
    b.Unlink();
    EXPECT_EQ(head, nullptr);
}

TEST(LinkTree, ChildrenGetParentAndKeepOrder)
{
    Node p("p");
    // These children are never deleted here: p owns them and frees them when it goes out of scope.
    auto* x = new Node("x");
    auto* y = new Node("y");
    auto* z = new Node("z");
    x->AttachLastChild(&p);
    y->AttachLastChild(&p);
    z->AttachLastChild(&p);
    EXPECT_EQ(p.GetFirstChild(), x);
    EXPECT_EQ(z->GetNext(), nullptr);
    CLinkTree* children = p.GetFirstChild();
    EXPECT_EQ(Names(children), (Strings{"x", "y", "z"}));
    for (CLinkTree* n = children; n; n = n->GetNext()) {
        EXPECT_EQ(n->GetParent(), &p);
        EXPECT_EQ(n->GetListHead(), x->GetListHead());
    }

    auto* w = new Node("w");
    w->AttachFirstChild(&p);
    EXPECT_EQ(p.GetFirstChild(), w);
    EXPECT_EQ(w->GetParent(), &p);
    EXPECT_EQ(x->GetPrev(), w);
}

TEST(LinkTree, DeletingANodeFreesItsSubtreeAndUpdatesTheHead)
{
    std::vector<std::string> deleted;
    CLinkTree* head = nullptr;
    // The tree is first, second at the top level; first holds child1 and child2, and child1 holds
    // grandchild.
    auto* first = new Node("first", &deleted);
    auto* second = new Node("second", &deleted);
    first->InsertTail(&head);
    second->InsertTail(&head);
    auto* child1 = new Node("child1", &deleted);
    auto* child2 = new Node("child2", &deleted);
    auto* grandchild = new Node("grandchild", &deleted);
    child1->AttachLastChild(first);
    child2->AttachLastChild(first);
    grandchild->AttachLastChild(child1);

    delete first;
    // The derived destructor runs first, then the children depth first.
    EXPECT_EQ(deleted, (Strings{"first", "child1", "grandchild", "child2"}));
    EXPECT_EQ(head, second);
    EXPECT_EQ(second->GetPrev(), nullptr);

    // Deleting a child unlinks it from its parent's list first.
    auto* c = new Node("c", &deleted);
    auto* d = new Node("d", &deleted);
    c->AttachLastChild(second);
    d->AttachLastChild(second);
    delete c;
    EXPECT_EQ(second->GetFirstChild(), d);

    // The log still holds the five names from the earlier deletions. Of second's children only d
    // is left, so the chain deletion must add exactly two names.
    deleted.clear();
    CLinkTree::DeleteChain(head);
    EXPECT_EQ(deleted, (Strings{"second", "d"}));
    EXPECT_EQ(head, nullptr);
}

TEST(LinkTree, MovedNodeKeepsItsChildren)
{
    CLinkTree* listA = nullptr;
    CLinkTree* listB = nullptr;
    auto* node = new Node("node");
    node->InsertTail(&listA);
    auto* kid = new Node("kid");
    kid->AttachLastChild(node);

    // Unlinking takes only the node out of its list. Its children stay attached, and their parent
    // pointer remains valid because the node keeps its address.
    node->Unlink();
    node->InsertHead(&listB);
    EXPECT_EQ(listA, nullptr);
    EXPECT_EQ(listB, node);
    EXPECT_EQ(node->GetFirstChild(), kid);
    EXPECT_EQ(kid->GetParent(), node);
    CLinkTree::DeleteChain(listB);
    EXPECT_EQ(listB, nullptr);
}

TEST(PointerTable, GrowsBy64AndKeepsIndices)
{
    CPointerTable table;
    EXPECT_EQ(table.GetLastIndex(), -1);
    table.Init(8);
    // Init(8) gives room for 128 entries, so the argument is not the number of slots.
    EXPECT_EQ(table.GetCapacity(), 128u);
    // Sized once and never grown, so the element addresses stored in the table stay valid.
    std::vector<int> things(200);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(table.Add(&things[i]), i);
    EXPECT_EQ(table.GetCapacity(), 128u);
    // The 129th distinct pointer no longer fits in 128 slots, so the capacity rises by 64 to 192.
    EXPECT_EQ(table.Add(&things[128]), 128);
    EXPECT_EQ(table.GetCapacity(), 192u);
    // A pointer already in the table returns its existing index and takes no new slot, which is
    // why the last index is still 128.
    EXPECT_EQ(table.Add(&things[0]), 0);
    EXPECT_EQ(table.Add(&things[128]), 128);
    EXPECT_EQ(table.GetLastIndex(), 128);
    EXPECT_EQ(table.GetAt(5), &things[5]);
    EXPECT_EQ(table.GetAt(128), &things[128]);
    EXPECT_EQ(table.GetAt(129), nullptr);
    EXPECT_EQ(table.GetAt(-1), nullptr);
}

TEST(PointerTable, ResizeKeepsEntriesThatFit)
{
    CPointerTable table;
    table.Resize(16); // no width yet: nothing
    EXPECT_EQ(table.GetCapacity(), 0u);
    table.Init(8);
    int a = 0, b = 0;
    table.Add(&a);
    table.Add(&b);
    table.Resize(1);
    EXPECT_EQ(table.GetCapacity(), 1u);
    EXPECT_EQ(table.GetAt(0), &a);
    EXPECT_EQ(table.GetAt(1), nullptr); // cut off by the shrink
    table.Resize(0);                    // ignored
    EXPECT_EQ(table.GetCapacity(), 1u);
    table.Free();
    EXPECT_EQ(table.GetCapacity(), 0u);
}

} // namespace
