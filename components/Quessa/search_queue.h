// The search's queue of nodes, with the insertion rule of add_queue (see
// planner.h) but without its walk over every entry.
//
// The entries are kept in order in blocks of at most kBlockSize. Each block
// keeps an upper bound on its nodes' costs: costs only ever fall during a
// search, so a bound taken when an entry went in stays an upper bound. An
// insertion that looks for the first entry dearer than its key skips every
// block whose bound is not above the key, and a block scanned in vain gets
// its bound tightened to its nodes' costs as they stand.
#pragma once

#include <cstddef>
#include <list>
#include <vector>

#include "planner.h"

class SearchQueue {
 public:
  enum class Placed { New, First, Behind };  // "add new", "add first", "add "

  bool empty() const { return m_blocks.empty(); }
  // The rule of add_queue, with the node's cost now as the key.
  Placed add(TD_node* node);
  // Takes out the head's node; the queue must not be empty.
  TD_node* take();

 private:
  static constexpr std::size_t kBlockSize = 64;
  struct Block {
    std::vector<TD_node*> nodes;
    double bound = 0;  // no node in the block costs more
  };
  using Blocks = std::list<Block>;

  // Puts the node at `at` in the block, splitting a full block.
  void insert(Blocks::iterator block, std::size_t at, TD_node* node, double key);

  Blocks m_blocks;
  std::size_t m_headAt = 0;  // the head is nodes[m_headAt] of the first block
};
