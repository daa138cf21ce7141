# SPDX-License-Identifier: MIT
from typing import (
    Iterable,
    Iterator,
    List,
    Optional,
    SupportsIndex,
    Tuple,
    Union,
    overload,
)

__version__: str
MAX_WORD_LEN: int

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

class WordList:
    def __init__(self, words: Iterable[Union[str, BytesLike]]) -> None: ...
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
    ) -> List[Tuple[Word, int, int]]: ...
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
    ) -> List[List[Tuple[Word, int, int]]]: ...

def nearest(
    key: Union[str, BytesLike],
    words: Iterable[Union[str, BytesLike]],
    k: Optional[SupportsIndex] = ...,
    *,
    limit: Optional[SupportsIndex] = ...,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
) -> List[Tuple[Word, int, int]]: ...
