// The rows of the brand table, one function per brand, each defined in its brand's folder.
#pragma once

#include "adapters/kit/BrandTable.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& sonyBrand();
const Kit::BrandRow& panasonicBrand();
const Kit::BrandRow& samsungBrand();
const Kit::BrandRow& dynacolorBrand();
const Kit::BrandRow& axisBrand();
const Kit::BrandRow& arecontBrand();
const Kit::BrandRow& generalBrand();
const Kit::BrandRow& yaanBrand();
const Kit::BrandRow& sanyoBrand();
const Kit::BrandRow& actiBrand();
const Kit::BrandRow& adtBrand();
const Kit::BrandRow& xunmeiBrand();
const Kit::BrandRow& cpkncBrand();
const Kit::BrandRow& geBrand();
const Kit::BrandRow& cprncBrand();
const Kit::BrandRow& shanyBrand();
const Kit::BrandRow& watchnetBrand();
const Kit::BrandRow& boschBrand();
const Kit::BrandRow& yokoBrand();
const Kit::BrandRow& privateEHBrand();
const Kit::BrandRow& imatekBrand();
const Kit::BrandRow& airpopBrand();
const Kit::BrandRow& hikvisionBrand();
const Kit::BrandRow& baokangBrand();
const Kit::BrandRow& lgBrand();
const Kit::BrandRow& shepherdBrand();
const Kit::BrandRow& xvisionBrand();
const Kit::BrandRow& baslerBrand();
const Kit::BrandRow& airliveBrand();
const Kit::BrandRow& canonBrand();
const Kit::BrandRow& patroBrand();
const Kit::BrandRow& jvcBrand();
const Kit::BrandRow& aphdBrand();
const Kit::BrandRow& bellEncoderBrand();
const Kit::BrandRow& xwrjBrand();
const Kit::BrandRow& vivotekBrand();

}  // namespace RPC::HttpRtsp
