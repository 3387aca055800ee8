#include "node_info/node_info.h"

NodeInfo* create_node_info() { return new NodeInfo(); }

NodeInfo* copy_node_info(const NodeInfo* src) { return new NodeInfo(*src); }

void free_node_info(NodeInfo* info) { delete info; }

bool node_info_equal(const NodeInfo* a, const NodeInfo* b) {
  if (a->inst != b->inst) return false;
  if (a->is_root != b->is_root) return false;
  if (a->has_address != b->has_address) return false;
  if (a->has_address && a->address != b->address) return false;
  if (a->nchildren != b->nchildren) return false;
  if (a->nfathers != b->nfathers) return false;
  if (a->minchildren != b->minchildren) return false;
  if (a->has_maxchildren != b->has_maxchildren) return false;
  if (a->has_maxchildren && a->maxchildren != b->maxchildren) return false;
  if (a->minfathers != b->minfathers) return false;
  if (a->has_maxfathers != b->has_maxfathers) return false;
  if (a->has_maxfathers && a->maxfathers != b->maxfathers) return false;
  if (a->minrepeat != b->minrepeat) return false;
  if (a->has_maxrepeat != b->has_maxrepeat) return false;
  if (a->has_maxrepeat && a->maxrepeat != b->maxrepeat) return false;
  if (a->has_getid != b->has_getid) return false;
  if (a->has_getid && a->getid != b->getid) return false;
  return true;
}
