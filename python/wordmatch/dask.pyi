# SPDX-License-Identifier: MIT
import array
from typing import Iterable, List, Literal, Optional, SupportsIndex, Tuple, Union, overload

import dask.bag
import distributed

from . import BytesLike, Word, WordList

def nearest_many(
    keys: Union[Iterable[Union[str, BytesLike]], dask.bag.Bag],
    words: Union[Iterable[Union[str, BytesLike]], WordList, dask.bag.Bag],
    k: Optional[SupportsIndex] = ...,
    *,
    limit: Optional[SupportsIndex] = ...,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
    min_similarity: Optional[float] = ...,
    client: Optional[distributed.Client] = ...,
    partitions: Optional[SupportsIndex] = ...,
    shards: Optional[SupportsIndex] = ...,
    threads: SupportsIndex = ...,
) -> List[List[Tuple[Word, int, int]]]: ...
@overload
def pairs(
    words: Union[Iterable[Union[str, BytesLike]], WordList, dask.bag.Bag],
    *,
    limit: Optional[SupportsIndex] = ...,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
    client: Optional[distributed.Client] = ...,
    shards: Optional[SupportsIndex] = ...,
    threads: SupportsIndex = ...,
    arrays: Literal[False] = ...,
) -> List[Tuple[int, int, int]]: ...
@overload
def pairs(
    words: Union[Iterable[Union[str, BytesLike]], WordList, dask.bag.Bag],
    *,
    limit: Optional[SupportsIndex] = ...,
    ignore_case: bool = ...,
    max_length: Optional[SupportsIndex] = ...,
    transpositions: bool = ...,
    client: Optional[distributed.Client] = ...,
    shards: Optional[SupportsIndex] = ...,
    threads: SupportsIndex = ...,
    arrays: Literal[True],
) -> Tuple[array.array[int], array.array[int], array.array[int]]: ...
