<Profile Name="UserDefine">
  <Endpoint Name="Headphone" DataFlow="Out">
    <ApoEffect Name="HeadPhoneEQ">
        <Property Name="Enable_EQ_GFX" Value="1" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider1" Value="3" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider2" Value="2" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider3" Value="1" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider4" Value="0" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider5" Value="0" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider6" Value="0" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider7" Value="1" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider8" Value="2" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider9" Value="3" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="EQ_Slider10" Value="3" UIName="" ValueType="" Args="" ArgsType="" />
    </ApoEffect>
    <ApoEffect Name="HeadPhoneUlvoSurroundHeadPhone">
        <Property Name="Enable_TOVREN_HPSPK_LFX" Value="0" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="TOVREN_HPSPK_USEHP" Value="1" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="TOVREN_HPSPK_ROOMSIZE" Value="1" UIName="" ValueType="" Args="" ArgsType="" />
        <Property Name="TOVREN_HPSPK_MODE" Value="0" UIName="" ValueType="" Args="" ArgsType="" />
    </ApoEffect>
  </Endpoint>
</Profile>
