# SPDX-License-Identifier: MIT
import array
import os
from typing import (
    Iterable,
    Iterator,
    List,
    Literal,
    Optional,
    SupportsIndex,
    Tuple,
    Union,
    overload,
)

__version__: str
MAX_WORD_LEN: int
MAX_INDEX_BOUND: int

Word = Union[str, bytes]
BytesLike = Union[bytes, bytearray, memoryview]

def threshold(n: SupportsIndex) -> int:
    """The number of edits allowed for a key of n units: (n + 2) // 4 + 1. A search caps
    a key's threshold at 32767, which it first reaches at 131062 units."""

@overload
def distance(
    a: str,
    b: str,
    *,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
    limit: Optional[SupportsIndex] = ...,
) -> int:
    """The Levenshtein distance of a and b, or with transpositions=True the optimal string
    alignment distance (an adjacent swap is one edit, no unit edited twice); with limit=L,
    the distance when it is at most L, else L + 1, of the units max_length keeps."""

@overload
def distance(
    a: BytesLike,
    b: BytesLike,
    *,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
    limit: Optional[SupportsIndex] = ...,
) -> int: ...

@overload
def similarity(
    a: str,
    b: str,
    *,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
) -> float:
    """1 - distance(a, b) / max(len(a), len(b)), the lengths in distance's units after
    max_length's cut; 1.0 for two empty strings."""

@overload
def similarity(
    a: BytesLike,
    b: BytesLike,
    *,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
) -> float: ...

class WordList:
    def __init__(self, words: Iterable[Union[str, BytesLike]]) -> None: ...
    @staticmethod
    def from_file(
        path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]],
        *,
        encoding: str = ...,
        errors: str = ...,
        binary: bool = ...,
    ) -> WordList:
        """The words of a file, one a line, as wordfind reads lines (a carriage return
        before the newline dropped, empty lines no words), each decoded as
        line.decode(encoding, errors); bytes with binary=True."""
    def __eq__(self, other: object) -> bool:
        """The same words in the same order, of the same kind (str or bytes)."""
    def __hash__(self) -> int: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: SupportsIndex) -> Word: ...
    @overload
    def __getitem__(self, index: slice) -> WordList: ...
    def __iter__(self) -> Iterator[Word]: ...
    def nearest(
        self,
        key: Union[str, BytesLike],
        k: Optional[SupportsIndex] = ...,
        *,
        limit: Optional[SupportsIndex] = ...,
        ignore_case: bool = ...,
        max_length: Optional[SupportsIndex] = ...,
        transpositions: bool = ...,
        min_similarity: Optional[float] = ...,
    ) -> List[Tuple[Word, int, int]]:
        """The words nearest key, as (word, distance, index), by distance then index;
        min_similarity=s in place of limit takes the words whose similarity() to the key
        is s or more, s read as its repr, a decimal, and reckoned exactly."""
    def nearest_many(
        self,
        keys: Iterable[Union[str, BytesLike]],
        k: Optional[SupportsIndex] = ...,
        *,
        limit: Optional[SupportsIndex] = ...,
        ignore_case: bool = ...,
        max_length: Optional[SupportsIndex] = ...,
        transpositions: bool = ...,
        workers: SupportsIndex = ...,
        min_similarity: Optional[float] = ...,
    ) -> List[List[Tuple[Word, int, int]]]: ...
    @overload
    def pairs(
        self,
        *,
        limit: Optional[SupportsIndex] = ...,
        ignore_case: bool = ...,
        max_length: Optional[SupportsIndex] = ...,
        transpositions: bool = ...,
        workers: SupportsIndex = ...,
        arrays: Literal[False] = ...,
    ) -> List[Tuple[int, int, int]]:
        """Every pair of words within the pair's limit (None: the larger of the two words'
        thresholds), each once, as (i, j, distance) with i < j, by i, then distance, then j;
        the same at any workers. arrays=True gives three array.array in that order: i and j
        of type 'q', distance of type 'h'."""
    @overload
    def pairs(
        self,
        *,
        limit: Optional[SupportsIndex] = ...,
        ignore_case: bool = ...,
        max_length: Optional[SupportsIndex] = ...,
        transpositions: bool = ...,
        workers: SupportsIndex = ...,
        arrays: Literal[True],
    ) -> Tuple[array.array[int], array.array[int], array.array[int]]: ...
    @overload
    def pairs_with(
        self,
        other: WordList,
        *,
        limit: Optional[SupportsIndex] = ...,
        ignore_case: bool = ...,
        max_length: Optional[SupportsIndex] = ...,
        transpositions: bool = ...,
        workers: SupportsIndex = ...,
        arrays: Literal[False] = ...,
    ) -> List[Tuple[int, int, int]]:
        """The pairs of a word of this list (i) and a word of other (j) within the pair's
        limit, by i, then distance, then j; through other's index when it serves."""
    @overload
    def pairs_with(
        self,
        other: WordList,
        *,
        limit: Optional[SupportsIndex] = ...,
        ignore_case: bool = ...,
        max_length: Optional[SupportsIndex] = ...,
        transpositions: bool = ...,
        workers: SupportsIndex = ...,
        arrays: Literal[True],
    ) -> Tuple[array.array[int], array.array[int], array.array[int]]: ...
    def with_index(
        self,
        limit: SupportsIndex = ...,
        *,
        ignore_case: bool = ...,
        max_length: Optional[SupportsIndex] = ...,
    ) -> WordList:
        """A copy, equal to the list, with an index of deletions up to limit (0 to
        MAX_INDEX_BOUND), through which searches within limit go; pickled, its options
        are kept and the index built again."""
    @property
    def index_limit(self) -> Optional[int]:
        """The limit of the list's index (with_index), or None."""

def nearest(
    key: Union[str, BytesLike],
    words: Iterable[Union[str, BytesLike]],
    k: Optional[SupportsIndex] = ...,
    *,
    limit: Optional[SupportsIndex] = ...,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
    min_similarity: Optional[float] = ...,
) -> List[Tuple[Word, int, int]]: ...
