/*
 * Keeps a page's records in a binary search tree ordered by compareKeys, with a parent link and a
 * subtreeSize count in every node. Inserts rebalance by a single rotation when the larger side's
 * outer grandchild is at least as big as the smaller side, while unlinks only splice and refresh
 * counts up to the root. Every change goes through adopt or refreshSizesUpFrom so that links and
 * counts agree, which the ordered walks and floor and ceiling searches rely on. A root is passed
 * by reference wherever it may change.
 */
#include "store/page_tree.h"

#include "store/corruption.h"
#include "store/report_numbers.h"

namespace kestrand {

namespace {

void adopt(StoreRecord* x) {
  if (x->left != nullptr) x->left->parent = x;
  if (x->right != nullptr) x->right->parent = x;
  // Both children's counts must already be right; x's own parent link is set by whoever hangs x.
  x->subtreeSize = treeSize(x->left) + treeSize(x->right) + 1;
}

StoreRecord* build(StoreRecord* const* records, std::size_t n) {
  if (n == 0) return nullptr;
  // Example: five sorted records put the third at the root and two on each side, so sibling sizes
  // differ by at most one.
  std::size_t half = n / 2;
  StoreRecord* root = records[half];
  root->left = build(records, half);
  root->right = build(records + half + 1, n - half - 1);
  root->parent = nullptr;
  adopt(root);
  return root;
}

// Lifts x's child on side `up` into x's place; x goes down to the other side.
StoreRecord* rotate(StoreRecord* x, StoreRecord* StoreRecord::*up, StoreRecord* StoreRecord::*down) {
  // With up = right and down = left this is a left rotation. x is adopted before lifted so that
  // lifted's count includes x's new size.
  StoreRecord* lifted = x->*up;
  x->*up = lifted->*down;
  adopt(x);
  lifted->*down = x;
  adopt(lifted);
  return lifted;
}

StoreRecord* insertBelow(StoreRecord* x, StoreRecord* record) {
  if (x == nullptr) {
    record->left = record->right = nullptr;
    record->subtreeSize = 1;
    return record;
  }
  int c = compareKeys(*record, *x);
  if (c == 0) reportCorruption(kReportEqualKey);
  if (c < 0)
    x->left = insertBelow(x->left, record);
  else
    x->right = insertBelow(x->right, record);
  uint32_t l = treeSize(x->left);
  uint32_t r = treeSize(x->right);
  // Example: l = 1, r = 3, right->right holds 2: since 2 >= 1 the right child is lifted, and x
  // (sides 1 and 0) goes under it, leaving sides of 2 and 2.
  if (r > l && treeSize(x->right->right) >= l) {
    x = rotate(x, &StoreRecord::right, &StoreRecord::left);
  } else if (l > r && treeSize(x->left->left) >= r) {
    x = rotate(x, &StoreRecord::left, &StoreRecord::right);
  } else {
    adopt(x);
  }
  // The returned subtree root gets its parent from the caller's adopt, or from treeInsert at the
  // top.
  return x;
}

// Puts `replacement` where `x` hangs; report 300 for a parent that does not know x.
void replaceInParent(StoreRecord*& root, StoreRecord* x, StoreRecord* replacement) {
  StoreRecord* parent = x->parent;
  if (parent == nullptr) {
    if (root != x) reportCorruption(kReportBrokenParentLink);
    root = replacement;
  } else if (parent->left == x) {
    parent->left = replacement;
  } else if (parent->right == x) {
    parent->right = replacement;
  } else {
    reportCorruption(kReportBrokenParentLink);
  }
  if (replacement != nullptr) replacement->parent = parent;
}

void refreshSizesUpFrom(StoreRecord* x) {
  for (; x != nullptr; x = x->parent) x->subtreeSize = treeSize(x->left) + treeSize(x->right) + 1;
}

}  // namespace

StoreRecord* buildBalancedTree(const std::vector<StoreRecord*>& records) {
  return build(records.data(), records.size());
}

void freeTree(StoreRecord* root) {
  // Iterative so that no tree shape can exhaust the stack.
  while (root != nullptr) {
    // A left child is rotated up in root's place until root has none; then root is freed in key
    // order, so each node is visited a bounded number of times.
    if (root->left != nullptr) {
      StoreRecord* l = root->left;
      root->left = l->right;
      l->right = root;
      root = l;
    } else {
      StoreRecord* next = root->right;
      freeStoreRecord(root);
      root = next;
    }
  }
}

void treeInsert(StoreRecord*& root, StoreRecord* record) {
  root = insertBelow(root, record);
  root->parent = nullptr;
}

void treeUnlink(StoreRecord*& root, StoreRecord* x) {
  StoreRecord* fixFrom = nullptr;
  if (x->left == nullptr || x->right == nullptr) {
    StoreRecord* only = x->left != nullptr ? x->left : x->right;
    fixFrom = x->parent;
    replaceInParent(root, x, only);
  } else {
    // The replacement comes from the larger side and is spliced out of its own place first; it has
    // at most one child there.
    bool usePredecessor = treeSize(x->left) > treeSize(x->right);
    StoreRecord* n = usePredecessor ? treeLast(x->left) : treeFirst(x->right);
    // When n is x's direct child it takes x's place with a stale count, so the refresh starts at
    // n; otherwise at n's old parent, whose subtree lost n.
    fixFrom = n->parent == x ? n : n->parent;
    replaceInParent(root, n, usePredecessor ? n->left : n->right);
    n->left = x->left;
    n->right = x->right;
    replaceInParent(root, x, n);
    if (n->left != nullptr) n->left->parent = n;
    if (n->right != nullptr) n->right->parent = n;
  }
  // Removal never rotates; only counts up to the root change.
  refreshSizesUpFrom(fixFrom);
  // x keeps its old subtreeSize.
  x->left = x->right = x->parent = nullptr;
}

void treeRemove(StoreRecord*& root, StoreRecord* record) {
  StoreRecord* x = root;
  while (x != nullptr) {
    int c = compareKeys(*record, *x);
    if (c == 0) break;
    x = c < 0 ? x->left : x->right;
  }
  // An equal key in a different record object is treated like no match.
  if (x != record) reportCorruption(kReportRecordNotInPage);
  treeUnlink(root, x);
}

void treeSplitAtRoot(StoreRecord*& root, StoreRecord*& other) {
  StoreRecord* r = root;
  StoreRecord* left = r->left;
  other = r->right;
  root = left;
  if (root != nullptr) root->parent = nullptr;
  if (other != nullptr) other->parent = nullptr;
  r->left = r->right = r->parent = nullptr;
  // Keys in left are all below r's and in other all above, so r becomes the last of root or the
  // first of other, whichever is smaller; on equal sizes, other.
  if (treeSize(root) < treeSize(other))
    treeInsert(root, r);
  else
    treeInsert(other, r);
}

StoreRecord* treeFirst(StoreRecord* x) {
  if (x == nullptr) return nullptr;
  while (x->left != nullptr) x = x->left;
  return x;
}

StoreRecord* treeLast(StoreRecord* x) {
  if (x == nullptr) return nullptr;
  while (x->right != nullptr) x = x->right;
  return x;
}

StoreRecord* treeSuccessor(StoreRecord* x) {
  if (x->right != nullptr) return treeFirst(x->right);
  while (x->parent != nullptr && x->parent->right == x) x = x->parent;
  return x->parent;
}

StoreRecord* treePredecessor(StoreRecord* x) {
  if (x->left != nullptr) return treeLast(x->left);
  while (x->parent != nullptr && x->parent->left == x) x = x->parent;
  return x->parent;
}

namespace {
// The last record whose key is below `key` (or equal too, unless strict).
template <bool strict>
StoreRecord* lastUpTo(StoreRecord* x, const uint8_t* key, uint32_t keyLength) {
  StoreRecord* best = nullptr;
  while (x != nullptr) {
    int c = compareKeys(x->bytes(), x->keyLength, key, keyLength);
    // Each match is kept and the search goes right for a larger one: with keys 2, 5, 8 and key 6
    // it ends at 5; strict with key 5 ends at 2.
    if (strict ? c < 0 : c <= 0) {
      best = x;
      x = x->right;
    } else {
      x = x->left;
    }
  }
  return best;
}
}  // namespace

StoreRecord* treeLastAtMost(StoreRecord* x, const uint8_t* key, uint32_t keyLength) {
  return lastUpTo<false>(x, key, keyLength);
}

StoreRecord* treeLastBelow(StoreRecord* x, const uint8_t* key, uint32_t keyLength) {
  return lastUpTo<true>(x, key, keyLength);
}

StoreRecord* treeFirstAbove(StoreRecord* x, const uint8_t* key, uint32_t keyLength) {
  StoreRecord* best = nullptr;
  while (x != nullptr) {
    // Mirror of lastUpTo: each key above is kept and the search goes left for a smaller one.
    if (compareKeys(x->bytes(), x->keyLength, key, keyLength) > 0) {
      best = x;
      x = x->left;
    } else {
      x = x->right;
    }
  }
  return best;
}

void treeCollect(StoreRecord* root, std::vector<StoreRecord*>& out) {
  // Appends in key order after whatever out already holds.
  for (StoreRecord* x = treeFirst(root); x != nullptr; x = treeSuccessor(x)) out.push_back(x);
}

}  // namespace kestrand
