// Transitional: the one process-wide sequence table and its fields under
// their old global names, until every caller is handed the table it works
// on. Included only at the end of sequences/sequence_table.hpp.
#pragma once

extern sequence_list process_sequence_list;
inline auto& sequence_table = process_sequence_list.sequence_table;
inline auto& sequence_hint = process_sequence_list.sequence_hint;
inline auto& base_b = process_sequence_list.base_b;
inline auto& base_source = process_sequence_list.base_source;
