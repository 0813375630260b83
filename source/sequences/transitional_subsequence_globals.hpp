// Transitional: the one process-wide subsequence table and its fields under
// their old global names, until every caller is handed the table it works
// on. Included only at the end of sequences/subsequence.hpp.
#pragma once

extern subsequence_list process_subsequence_list;
inline auto& subsequence_table = process_subsequence_list.subsequence_table;
inline auto& subseq_q = process_subsequence_list.subseq_q;
inline auto& m_min = process_subsequence_list.m_min;
inline auto& m_max = process_subsequence_list.m_max;
inline auto& max_k = process_subsequence_list.max_k;
inline auto& max_abs_c = process_subsequence_list.max_abs_c;
inline auto& terms_remaining = process_subsequence_list.terms_remaining;
inline auto& terms_eliminated = process_subsequence_list.terms_eliminated;
